// The model's byte texts in the world's JSON form: each byte as the
// character of the same value.
#include <rsmsim/byte_text.h>
#include <rsmsim/control.h>

namespace rsmsim {

std::string bytesToUtf8(const std::string& bytes) { return bytetext::toUtf8(bytes); }

std::optional<std::string> utf8ToBytes(const std::string& text) { return bytetext::fromUtf8(text); }

} // namespace rsmsim

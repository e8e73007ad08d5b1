// One SCSI device (a changer or a tape drive) as the SCSI library sees it:
// a command goes in, its status, sense and data come back, or the word
// that the device could not be reached or did not answer in time.  The
// iSCSI device is one kind; a Windows changer driver would be another.
#pragma once

#include "scsi_codec.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rsmsim::physical::scsi {

struct CommandResult {
    enum class Outcome : std::uint8_t {
        completed,   // the device answered; status says how
        timedOut,    // no answer within the time-out
        unreachable, // no connection, or it was lost
    };
    Outcome outcome = Outcome::unreachable;
    std::uint8_t status = 0; // SCSI status, when completed
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> data; // what a data-in command received
    std::string error;              // the transport's word, when not completed
};

inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kStatusBusy = 0x08;
inline constexpr std::uint8_t kStatusReservationConflict = 0x18;
inline constexpr std::uint8_t kStatusTaskSetFull = 0x28;

// Whether a command may be sent again on a new connection after the
// connection was lost under it: asking is, moving a medium is not (it may
// have moved before the answer was lost).
enum class Repeatable : std::uint8_t { no, yes };

class ScsiDevice {
  public:
    virtual ~ScsiDevice() = default;
    // Runs one command: data-out commands send dataOut, data-in commands
    // receive at most dataInLength bytes.
    virtual CommandResult execute(const Cdb& cdb, Direction direction, std::span<const std::uint8_t> dataOut,
                                  std::uint32_t dataInLength, Repeatable repeatable) = 0;
};

// The Status a command's result comes to: good status is ok; a check
// condition is classified by its sense; busy is notReady; no answer in
// time is timedOut and no connection offline.  what names the command for
// the detail text.
Status statusOf(const CommandResult& result, const char* what);

} // namespace rsmsim::physical::scsi

// A SCSI device reached over iSCSI through libiscsi, named by a URL:
// iscsi://[user%password@]host[:port]/target-iqn/lun.
//
// The connection is made when the first command needs it and made again
// after it was lost.  Every command, the connection and login included,
// ends by its time-out: a target that is down or stopped answering makes
// the command fail as unreachable or timed out, never wait longer.
#pragma once

#include "scsi_device.h"

#include <chrono>
#include <mutex>
#include <string>

struct iscsi_context;

namespace rsmsim::physical::scsi {

class IscsiDevice final : public ScsiDevice {
  public:
    struct Options {
        std::string initiatorName = "iqn.2026-12.org.ravidevi:rsmsim";
        std::chrono::milliseconds timeout{30000};
    };

    IscsiDevice(std::string url, Options options);
    ~IscsiDevice() override;
    IscsiDevice(const IscsiDevice&) = delete;
    IscsiDevice& operator=(const IscsiDevice&) = delete;

    CommandResult execute(const Cdb& cdb, Direction direction, std::span<const std::uint8_t> dataOut,
                          std::uint32_t dataInLength, Repeatable repeatable) override;

    // Whether url is an iSCSI URL libiscsi takes; error says why not.
    static bool checkUrl(const std::string& url, std::string& error);
    // The URL without its credentials, for logs and the operator.
    static std::string displayUrl(const std::string& url);

    bool connected() const;
    // Drops the connection, as a lost one is dropped (tests).
    void disconnect();

  private:
    CommandResult connect();
    CommandResult once(const Cdb& cdb, Direction direction, std::span<const std::uint8_t> dataOut,
                       std::uint32_t dataInLength);
    void drop();

    const std::string url_;
    const Options options_;
    mutable std::mutex mutex_;
    iscsi_context* context_ = nullptr;
    int lun_ = 0;
};

} // namespace rsmsim::physical::scsi

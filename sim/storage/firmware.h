// The firmware block every flashable device has: the running version, an
// image staged for activation, a deferred update (held for the device, for
// example by its controller) and the download in progress.
#pragma once

#include "sim/catalog/catalog.h"
#include "sim/json_reader.h"
#include "sim/storage/firmware_image.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

using catalog::Activation;

struct PendingImage {
    std::string version;
    Activation activation = Activation::Reboot;
};

struct FirmwareDescription {
    std::string running;
    std::optional<PendingImage> staged;
    std::optional<PendingImage> deferred;
    Activation activation = Activation::Immediate; // of an image downloaded without a mode saying when
    std::vector<uint8_t> modes;                    // WRITE BUFFER modes accepted
    std::string imageProduct;                      // product id an image must name
};

// Reads a "firmware" object (absent: the model's values).
FirmwareDescription LoadFirmware(const std::optional<JsonReader>& reader, const catalog::Model& model);
nlohmann::json SaveFirmware(const FirmwareDescription& firmware, const catalog::Model& model);

// Machine events that activate images, weakest first.
enum class FirmwareEvent { Reset, Reboot, PowerCycle };

class Firmware {
public:
    // The running image is the image of slot 1 (read-only on NVMe drives).
    explicit Firmware(FirmwareDescription description) : d_(std::move(description)) { slots_[1] = d_.running; }

    const std::string& Running() const { return d_.running; }
    const FirmwareDescription& Description() const { return d_; }
    bool AcceptsMode(uint8_t mode) const;

    // Segments must arrive in order: each at the offset where the last ended.
    // False (nothing kept) otherwise; offset 0 starts a new download. An
    // image of the format is checked as it streams in, so no copy of it is
    // held; the bytes of a download in no known format are kept as they
    // arrive (an enclosure reads S-record text from them).
    // `crc`, when given, is the CRC-32 of the segment's bytes.
    bool AddSegment(uint32_t offset, const uint8_t* data, size_t size, std::optional<uint32_t> crc = std::nullopt);
    size_t Downloaded() const { return static_cast<size_t>(stream_.Received()); }
    // The download's bytes when it is in no known format; else none.
    const std::vector<uint8_t>& KeptBytes() const { return kept_; }
    // True when the download holds a whole image (its header's length).
    bool DownloadComplete() const;
    // Checks the downloaded image and stages it (see Accept); the download
    // is dropped either way.
    ImageInfo FinishDownload(Activation when);
    void AbandonDownload();

    // Checks a whole image; when good it runs at once (Immediate) or is
    // staged until an event at least as strong as `when`.
    ImageInfo Accept(const uint8_t* data, size_t size, Activation when);
    // Checks the downloaded image without running or staging it; the
    // download is dropped either way.
    ImageInfo CheckDownload();
    // Stages a version already held (a firmware slot's, when `slot` is not
    // 0) until the event.
    void Stage(const std::string& version, Activation when, uint8_t slot = 0);
    // The images of NVMe firmware slots written since the machine started;
    // the version running when it started is the image of slot 1.
    void StoreInSlot(uint8_t slot, const std::string& version);
    std::optional<std::string> SlotImage(uint8_t slot) const;
    // The slot the running image came from, and the slot whose image runs
    // after the next reset (0: none staged from a slot).
    uint8_t ActiveSlot() const { return activeSlot_; }
    uint8_t NextSlot() const { return d_.staged ? stagedSlot_ : 0; }

    // A deferred update held for this device.
    void Defer(const std::string& version, Activation when);
    void CancelDeferred() { d_.deferred.reset(); }
    // Activates the staged image now (an activate command).
    bool ActivateStaged();
    // Applies what the event activates.
    void Apply(FirmwareEvent event);

private:
    FirmwareDescription d_;
    void RunStaged();

    ImageStream stream_;
    std::vector<uint8_t> kept_;
    std::map<uint8_t, std::string> slots_;
    uint8_t activeSlot_ = 1;
    uint8_t stagedSlot_ = 0;
};

} // namespace sim::storage

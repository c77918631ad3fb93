/*
 * Loads and saves the firmware state of a device model, starting from the catalog model's values
 * so that only differences are written back. Firmware receives an image either whole (Accept) or
 * as contiguous segments through a download stream that is checked once complete. An accepted
 * image is staged, then becomes the running version when an event at least as strong as its
 * activation arrives. A deferred image waits in the same way, but a reset never applies it. Slot
 * numbers follow a staged image, and slot 0 means none.
 */
#include "sim/storage/firmware.h"

#include <algorithm>

namespace sim::storage {

namespace {
// Orders activations so they can be compared with events; an activation not listed counts as the
// strongest.
int Strength(Activation a)
{
    switch (a) {
    case Activation::Immediate: return 0;
    case Activation::Reset: return 1;
    case Activation::Reboot: return 2;
    case Activation::PowerCycle: return 3;
    }
    return 3;
}

// An event not listed counts as 0, which only an Immediate activation meets.
int Strength(FirmwareEvent e)
{
    switch (e) {
    case FirmwareEvent::Reset: return 1;
    case FirmwareEvent::Reboot: return 2;
    case FirmwareEvent::PowerCycle: return 3;
    }
    return 0;
}

std::optional<PendingImage> LoadPending(const JsonReader& parent, const std::string& key)
{
    const auto reader = parent.OptionalObject(key);
    if (!reader) return std::nullopt;
    PendingImage image;
    image.version = reader->Text("version");
    // An image that gives no activation waits for a reboot.
    const std::string when = reader->Text("activation", "reboot");
    if (!catalog::ParseActivation(when, &image.activation)) {
        reader->Fail("activation", "expected immediate, reset, reboot or power_cycle");
    }
    reader->Finish();
    return image;
}

nlohmann::json SavePending(const PendingImage& image)
{
    return {{"version", image.version}, {"activation", catalog::ActivationName(image.activation)}};
}
} // namespace

FirmwareDescription LoadFirmware(const std::optional<JsonReader>& reader, const catalog::Model& model)
{
    FirmwareDescription d;
    d.running = model.firmware;
    d.activation = model.activation;
    d.modes = model.downloadModes;
    d.imageProduct = model.imageProduct;
    // With no firmware object, the catalog model's values stand as they are.
    if (!reader) return d;
    d.running = reader->Text("running", d.running);
    d.staged = LoadPending(*reader, "staged");
    d.deferred = LoadPending(*reader, "deferred");
    if (const auto when = reader->OptionalText("activation")) {
        if (!catalog::ParseActivation(*when, &d.activation)) {
            reader->Fail("activation", "expected immediate, reset, reboot or power_cycle");
        }
    }
    // A given list replaces the model's modes entirely, and each entry must be from 0 to 31.
    if (reader->Has("modes")) {
        d.modes.clear();
        const nlohmann::json& modes = reader->Node()["modes"];
        reader->Accept("modes");
        if (!modes.is_array()) reader->Fail("modes", "expected a list of WRITE BUFFER modes");
        for (size_t i = 0; i < modes.size(); ++i) {
            if (!modes[i].is_number_unsigned() || modes[i].get<uint64_t>() > 0x1F) {
                reader->Fail("modes/" + std::to_string(i), "expected a whole number from 0 to 31");
            }
            d.modes.push_back(static_cast<uint8_t>(modes[i].get<uint64_t>()));
        }
    }
    d.imageProduct = reader->Text("image_product", d.imageProduct);
    reader->Finish();
    return d;
}

nlohmann::json SaveFirmware(const FirmwareDescription& f, const catalog::Model& model)
{
    nlohmann::json out = {{"running", f.running}};
    if (f.staged) out["staged"] = SavePending(*f.staged);
    if (f.deferred) out["deferred"] = SavePending(*f.deferred);
    if (f.activation != model.activation) out["activation"] = catalog::ActivationName(f.activation);
    if (f.modes != model.downloadModes) out["modes"] = f.modes;
    if (f.imageProduct != model.imageProduct) out["image_product"] = f.imageProduct;
    return out;
}

bool Firmware::AcceptsMode(uint8_t mode) const
{
    return std::find(d_.modes.begin(), d_.modes.end(), mode) != d_.modes.end();
}

bool Firmware::AddSegment(uint32_t offset, const uint8_t* data, size_t size, std::optional<uint32_t> crc)
{
    // Offset 0 starts a new download, dropping any partial one before the offset check below.
    if (offset == 0) {
        AbandonDownload();
    }
    // Segments must follow one another without gaps: with 4096 bytes received, a segment at 8192
    // abandons the download and is refused.
    if (offset != stream_.Received() || (size > 0 && data == nullptr)) {
        AbandonDownload();
        return false;
    }
    if (size == 0) return true;
    stream_.Add(data, size, crc);
    // Bytes are kept until the stream recognises an image format, then released; swapping with an
    // empty vector frees their capacity.
    if (!stream_.IsImage()) {
        kept_.insert(kept_.end(), data, data + size);
    } else if (!kept_.empty()) {
        // The first bytes named the format once they were all in.
        std::vector<uint8_t>().swap(kept_);
    }
    return true;
}

void Firmware::AbandonDownload()
{
    stream_.Restart();
    std::vector<uint8_t>().swap(kept_);
}

bool Firmware::DownloadComplete() const
{
    // Both the header and every byte the header announces must have arrived.
    return stream_.Received() >= kImageHeaderSize && stream_.Received() >= stream_.ExpectedSize();
}

ImageInfo Firmware::FinishDownload(Activation when)
{
    const ImageInfo info = CheckDownload();
    if (info.check == ImageCheck::Ok) Stage(info.version, when);
    return info;
}

ImageInfo Firmware::Accept(const uint8_t* data, size_t size, Activation when)
{
    ImageInfo info = CheckImage(data, size, d_.imageProduct);
    if (info.check == ImageCheck::Ok) Stage(info.version, when);
    return info;
}

ImageInfo Firmware::CheckDownload()
{
    const ImageInfo info = stream_.Check(d_.imageProduct);
    // The stream restarts after each check, whatever the result, so a failed image must be sent
    // again from offset 0.
    AbandonDownload();
    return info;
}

void Firmware::Stage(const std::string& version, Activation when, uint8_t slot)
{
    // A new staged image replaces any earlier one together with its slot.
    d_.staged = PendingImage{version, when};
    stagedSlot_ = slot;
    if (when == Activation::Immediate) RunStaged();
}

void Firmware::RunStaged()
{
    // Callers reach this only with an image staged.
    d_.running = d_.staged->version;
    d_.staged.reset();
    if (stagedSlot_ != 0) activeSlot_ = stagedSlot_;
    stagedSlot_ = 0;
}

void Firmware::StoreInSlot(uint8_t slot, const std::string& version)
{
    slots_[slot] = version;
}

std::optional<std::string> Firmware::SlotImage(uint8_t slot) const
{
    const auto found = slots_.find(slot);
    if (found != slots_.end()) return found->second;
    return std::nullopt;
}

void Firmware::Defer(const std::string& version, Activation when)
{
    d_.deferred = PendingImage{version, when};
}

bool Firmware::ActivateStaged()
{
    if (!d_.staged) return false;
    RunStaged();
    return true;
}

void Firmware::Apply(FirmwareEvent event)
{
    // A staged image for a reboot (2) runs on a reboot or power cycle, but not on a reset (1). A
    // deferred image is applied after the staged one, so when both apply it becomes the running
    // version.
    if (d_.staged && Strength(d_.staged->activation) <= Strength(event)) RunStaged();
    if (event != FirmwareEvent::Reset && d_.deferred && Strength(d_.deferred->activation) <= Strength(event)) {
        d_.running = d_.deferred->version;
        d_.deferred.reset();
    }
}

} // namespace sim::storage

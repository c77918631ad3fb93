// The workers of the SEP firmware flash: one per enclosure processor, each
// downloading the image with WRITE BUFFER in its product's mode and, for
// mode 0xEF products, activating it by a restart and finding the SEP again.
// A worker may run as a thread body: everything it needs from the device
// tree is taken when it is made, and its download touches no device object.
#pragma once

#include "storage_library/common/synchronization.h"
#include "storage_library/core/device.h"
#include "storage_library/core/operationReturn.h"

#include <cstdint>
#include <string>

namespace Schema {
class SEP;
}

namespace Operations {

class SEPFlashThreadable : public Common::Synchronization::Threadable, public Core::AttributePublisher {
public:
    SEPFlashThreadable(Core::DevicePtr sep, const std::string& productKey, const unsigned char* image,
                       uint32_t imageSize, bool behindArrayController);
    ~SEPFlashThreadable() override;

    // The thread body: the download.
    void operator()() override;
    // The SEP's own activity, paused and resumed through CSMI behind a host
    // bus adapter; nothing behind an array controller.
    virtual void pauseActivity();
    virtual void flash() = 0;
    virtual void reset() {}
    // Whether the SEP answers again after its reset.
    virtual bool rediscover() { return true; }
    virtual void resumeActivity();

    Core::OperationReturn result() const { return result_; }
    // The SEP did not answer after its restart: a failure naming the SEP
    // replaces a successful result.
    void markNotRecovered();
    const std::string& productKey() const { return productKey_; }

protected:
    // The download of the whole image with the mode and segment size; the
    // failure lands in the result. Returns the sense information of the
    // last command that failed.
    uint32_t download(uint32_t mode, uint32_t transferSize, const unsigned char* image, uint32_t size,
                      Core::OperationReturn& into);
    // ATTR_NAME_UNIQUE_ID of the SEP on the result, unless that id is empty.
    void publishUniqueId(Core::OperationReturn& into) const;
    // Mode 7 and 0x0E: pause, the download, resume, and the SEP's id.
    void pausedDownload(uint32_t mode, uint32_t transferSize);

    Core::OperationReturn result_;
    Core::DevicePtr sep_;
    Schema::SEP* sepDevice_;
    std::string productKey_;
    const unsigned char* image_;
    uint32_t imageSize_;
    bool behindArrayController_;
    std::string uniqueId_;
};

class Mode7SEPFlashThreadable : public SEPFlashThreadable {
public:
    using SEPFlashThreadable::SEPFlashThreadable;
    void flash() override;
};

class ModeESEPFlashThreadable : public SEPFlashThreadable {
public:
    ModeESEPFlashThreadable(Core::DevicePtr sep, const std::string& productKey, const unsigned char* image,
                            uint32_t imageSize, uint32_t transferSize, bool behindArrayController);
    void flash() override;

private:
    uint32_t transferSize_;
};

// Where a SEP sits, as the identify record of its controller tells it.
struct SEPLocation {
    std::string sasAddress;
    std::string port;
    std::string activePort;
    uint8_t boxNumber = 0;
    uint8_t activeBoxNumber = 0;
};

class ModeEFSEPFlashThreadable : public SEPFlashThreadable {
public:
    // Records the SEP's identity: behind an array controller from its
    // identify record (one BMIC command), else from its attributes.
    ModeEFSEPFlashThreadable(Core::DevicePtr sep, const std::string& productKey, const unsigned char* image,
                             uint32_t imageSize, bool behindArrayController);

    // The thread body: pause, then the download.
    void operator()() override;
    void flash() override;
    // The activation (WRITE BUFFER mode 0x0F), which restarts the SEP.
    void reset() override;
    bool rediscover() override;

    const SEPLocation& location() const { return location_; }
    float firmwareRevision() const { return firmwareRevision_; }
    // "port:box" of the trace lines.
    std::string locationText() const;

    // The match rules of the search after the restart, given one candidate's
    // identify record (at least IDENTIFY_REPLY_SIZE bytes).
    bool matchesCandidate(const unsigned char* reply) const;
    // The same rules for an identity of the product recorded before the flash.
    static bool matchesCandidateFor(const SEPLocation& location, const std::string& productKey,
                                    float firmwareRevision, const unsigned char* reply);

    static constexpr uint32_t IDENTIFY_REPLY_SIZE = 3072;

private:
    SEPLocation location_;
    float firmwareRevision_ = 0.0f;
    uint16_t deviceIndex_ = 0;
};

// The location fields of an identify record; multiPath also reads the
// active path's port and box.
SEPLocation ReadSEPLocation(const unsigned char* reply, bool multiPath);
// Whether a candidate's identify record (at least IDENTIFY_REPLY_SIZE bytes)
// shows a SEP at the recorded location: the active path's port and box when
// both were recorded, else the port and box. Never without a recorded port
// and box, nor for a record that names none.
bool MatchesSEPLocation(const SEPLocation& location, const unsigned char* reply);

// What identifies a SEP across a restart of its own: behind an array
// controller its SAS address and location from the controller's identify
// record (one BMIC command when made); behind a host bus adapter nothing.
class SEPIdentity {
public:
    explicit SEPIdentity(Core::DevicePtr sep);
    ~SEPIdentity();
    SEPIdentity(const SEPIdentity&) = delete;
    SEPIdentity& operator=(const SEPIdentity&) = delete;

    // True when a SEP with this identity answers among those the array
    // controller lists now (by SAS address or by location); always false
    // behind a host bus adapter.
    bool ping() const;

    const SEPLocation& location() const { return location_; }
    bool behindArrayController() const { return behindArrayController_; }
    // The match rules of the ping for one candidate's identify record.
    bool matches(const unsigned char* reply) const;

private:
    Core::DevicePtr sep_;
    SEPLocation location_;
    bool behindArrayController_ = true;
};

} // namespace Operations

// The sanitize facts of a drive behind an array controller and the progress
// of an erase running on it, and the drive's reserved information sector
// (RIS) with the identity of the controller that created it.
//
// Sanitize facts come from the controller's identify-physical-drive reply
// when the controller supports sanitize, otherwise (when the capability
// switches allow it) straight from the drive through SCSI or ATA commands.
// Neither class publishes anything; commands that fail leave the defaults.
#pragma once

#include "storage_library/core/attributeSource.h"
#include "storage_library/core/device.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/physicalDrive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Operations {

class Sanitize : public Core::AttributePublisher {
public:
    explicit Sanitize(Schema::PhysicalDrive& drive);
    ~Sanitize() override;
    Sanitize(const Sanitize&) = delete;
    Sanitize& operator=(const Sanitize&) = delete;

    // True when the member onTheSanitizeList is set, or the model (the
    // 40-character field, "ZV " prefix dropped and trimmed) is a model
    // number of the maker's sanitize list.
    bool isWhitelistedDrive(const std::string& model) const;
    // The controller path when the controller supports sanitize, else the
    // direct path. Outputs a path does not reach keep the caller's values.
    void readEraseProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                           uint16_t& percent);
    // The controller's erase-progress record alone.
    void readControllerEraseProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                     uint16_t& percent);

    // The erase-state word of the drive index: state, method, pattern and
    // percentage, decoded into the four outputs (the status is set first).
    static void decodeEraseWord(uint16_t word, std::string& status, std::string& eraseStatus,
                                std::string& pattern, uint16_t& percent);
    // The physical-drive word at the index of a sense-drive-erase-progress
    // reply; none when the header or the word lies beyond the reply.
    static bool eraseWord(Schema::ReplyBytes reply, uint16_t driveIndex, uint16_t& word);
    // The sanitize-list model numbers, ending with an empty text.
    static const char* const* modelList();

    Core::DevicePtr drive;
    Schema::PhysicalDrive& driveDevice;
    Core::DevicePtr controller;
    uint16_t driveIndex = 0;
    bool controllerSanitizeSupported = false;
    bool directAccessPermitted = false;
    bool sanitizeSupported = false;
    bool cryptoScrambleSupported = false;
    bool blockEraseSupported = false;
    bool overwriteSupported = false;
    bool onTheSanitizeList = false;
    bool unrestrictedSupported = false;
    bool freezeLockSupported = false;
    bool antifreezeLockSupported = false;
    bool antifreezeLockError = false;
    bool freezeLockError = false;
    int lockState = 3;
    uint16_t estimatedTime = 0;
    uint16_t cryptoScrambleEstimatedTime = 0;

    // The controller's identify-physical-drive reply decoded into the
    // members (readControllerSanitizeInfo without the command).
    void decodeControllerSanitizeInfo(Schema::ReplyBytes identify);
    // The vendor sanitize page (SCSI VPD D0h of a SAS drive, ATA log D0h of a
    // SATA drive); false when it is not of the known layout.
    bool decodeVendorSanitizePage(const unsigned char* page, std::size_t length, bool sas);

private:
    void load();
    bool directAccessSanitizeAllowed() const;
    void readControllerSanitizeInfo();
    void readDirectSanitizeInfo();
    void readScsiSanitizeInfo();
    void readAtaSanitizeInfo();
    void readDirectSanitizeProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                    uint16_t& percent);
    void readScsiSanitizeProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                  uint16_t& percent);
    void readAtaSanitizeProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                 uint16_t& percent);
};

class ReservedInformationSector {
public:
    explicit ReservedInformationSector(Schema::PhysicalDrive& drive);
    ~ReservedInformationSector();
    ReservedInformationSector(const ReservedInformationSector&) = delete;
    ReservedInformationSector& operator=(const ReservedInformationSector&) = delete;

    // The signature, the header value (9 to 259) and the CRC of the checked
    // area; a RIS too short for its header, its checked length or the
    // drive's box and bay record is not valid.
    bool isValid() const;
    std::string creatingControllerSerialNumber() const;
    uint8_t creatingControllerDriveBox() const;
    uint8_t creatingControllerDriveBay() const;
    uint8_t creatingControllerDriveIndex() const;

    // The checks on RIS data as read.
    static bool isValidData(const std::vector<unsigned char>& data);

private:
    void load();
    void readSectors();
    uint8_t byteAt(std::size_t offset) const;

    bool valid_ = false;
    uint8_t index_ = 0;
    Core::DevicePtr drive_;
    Schema::PhysicalDrive& driveDevice_;
    Core::DevicePtr controller_;
    Schema::IdentifyPhysicalDriveReply identify_;
    std::vector<unsigned char> data_;
};

} // namespace Operations

// CSMI commands to a host bus adapter, sent through its CSMI transport.
#pragma once

#include "storage_library/commands/commandStatus.h"

class CSMIDevice;

class CSMICommand : public CommandStatus {
public:
    uint32_t getLowLevelStatus() const override { return 0; }
    uint16_t getCommandStatus() const override { return 0; }
    uint32_t getScsiStatus() const override { return 0; }
    bool hasStatusName() const override { return false; }
    const char* getStatusName() const override { return ""; }
    ~CSMICommand() override = default;
    virtual bool send(CSMIDevice& device) = 0;
};

// Pauses or resumes the adapter's background activity.
class CSMIPauseResumeActivity : public CSMICommand {
public:
    explicit CSMIPauseResumeActivity(bool pause) : m_pause(pause) {}
    bool send(CSMIDevice& device) override;
    bool execute(CSMIDevice& device) { return send(device); }

private:
    bool m_pause;
};

// State of one re-enumeration run that its operations can read.
#pragma once

#include "storage_library/common/map.h"

#include <string>

namespace Core {

class ReenumerateContext {
public:
    // The two phases are 1 and 2, but setPhase accepts any int.
    enum Phase { PHASE_TOP_DOWN = 1, PHASE_BOTTOM_UP = 2 };

    explicit ReenumerateContext(int phase = PHASE_TOP_DOWN) : phase_(phase) {}

    void setPhase(int phase) { phase_ = phase; }
    int getPhase() const { return phase_; }
    // Any phase other than 2, including values outside the enum, counts as not bottom-up.
    bool isBottomUp() const { return phase_ == PHASE_BOTTOM_UP; }

    // Setting a name again overwrites its earlier value.
    void setArgument(const std::string& name, const std::string& value) { arguments_[name] = value; }
    std::string getArgument(const std::string& name) const
    {
        Common::map<std::string, std::string>::const_iterator found = arguments_.lookup(name);
        // An absent name gives an empty string, the same as an empty value; hasArgument tells the
        // two apart.
        return found != arguments_.end() ? found->second : std::string();
    }
    bool hasArgument(const std::string& name) const { return arguments_.lookup(name) != arguments_.end(); }

private:
    int phase_;
    Common::map<std::string, std::string> arguments_;
};

} // namespace Core

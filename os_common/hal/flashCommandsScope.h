// Marks the commands the calling thread sends through a hardware interface
// as a flash's own for as long as the scope lives, and sets the mark it
// replaced back however the scope ends.
#pragma once

namespace hal {

class StorageApiInterface;

class FlashCommandsScope {
public:
    explicit FlashCommandsScope(StorageApiInterface& hw);
    ~FlashCommandsScope();
    FlashCommandsScope(const FlashCommandsScope&) = delete;
    FlashCommandsScope& operator=(const FlashCommandsScope&) = delete;

private:
    StorageApiInterface& hw;
    bool previous;
};

} // namespace hal

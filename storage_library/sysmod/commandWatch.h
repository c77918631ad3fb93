// What a thread is told of the device commands it sends: each command's
// beginning, with the seconds it may take before its driver gives up on it,
// and its end. A thread that supervises its own progress (a flash task on a
// worker whose heartbeat is watched) installs one for the time it runs; a
// thread without one is told nothing.
#pragma once

namespace Core {
namespace SysMod {

class CommandWatch {
public:
    virtual ~CommandWatch() = default;
    // A command of this thread is sent and may take that many seconds.
    virtual void CommandBegan(double seconds) = 0;
    // The command's answer, or its failure, is back.
    virtual void CommandEnded() = 0;

    // The calling thread's watch (null: none).
    static CommandWatch* Current();
    // Tells the calling thread's watch, when it has one.
    static void Began(double seconds);
    static void Ended();

    // Installs a watch for the calling thread for the scope's lifetime and
    // puts the one it replaced back when the scope ends, however it ends.
    class Installed {
    public:
        explicit Installed(CommandWatch* watch);
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        CommandWatch* replaced;
    };
};

} // namespace SysMod
} // namespace Core

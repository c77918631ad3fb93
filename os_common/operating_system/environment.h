// The process environment: read, set and delete variables.
#pragma once

class EnvironmentInterface {
public:
    virtual ~EnvironmentInterface() = default;
    virtual bool Exists(const char* name) = 0;
    virtual const char* Get(const char* name) = 0;
    virtual int Set(const char* name, const char* value, bool overwrite) = 0;
    virtual int Unset(const char* name) = 0;
};

namespace SystemInterface {

class Environment : public EnvironmentInterface {
public:
    // True when name is non-null and the variable is set.
    bool Exists(const char* name) override;
    // The value, or null when name is null or the variable is not set. The
    // text stays valid until the next Get on the same thread.
    const char* Get(const char* name) override;
    // 0 on success or when nothing had to be done (set already and no
    // overwrite), -1 on failure. An empty value deletes the variable.
    int Set(const char* name, const char* value, bool overwrite) override;
    // Set (name, "", true).
    int Unset(const char* name) override;

    // The process-wide instance.
    static Environment& Instance();
};

} // namespace SystemInterface

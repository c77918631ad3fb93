// What the BMIC and SCSI commands share besides their status: the read-cache
// flags, the time-out, and the sense buffer each command owns for its request.
#pragma once

#include <cstdint>
#include <cstring>

class CommandOptions {
public:
    void setTimeout(uint32_t seconds) { m_timeout = seconds; }
    uint32_t getTimeout() const { return m_timeout; }
    // The read cache does not keep the reply.
    void setNoCacheStore(bool value) { m_noCacheStore = value; }
    // The read cache neither looks up nor stores.
    void setBypassReadCache(bool value) { m_bypassReadCache = value; }
    bool getNoCacheStore() const { return m_noCacheStore; }
    bool getBypassReadCache() const { return m_bypassReadCache; }

protected:
    bool m_noCacheStore = false;
    bool m_bypassReadCache = false;
    uint32_t m_timeout = 0;
};

// Owned by the command so that the request's sense pointer stays valid after
// the execution.
class CommandSenseBuffer {
public:
    static constexpr uint32_t SENSE_BUFFER_LENGTH = 32;

    const unsigned char* getSenseData() const { return m_sense; }

protected:
    CommandSenseBuffer() { clearSense(); }
    void clearSense() { std::memset(m_sense, 0, sizeof(m_sense)); }
    // Sense bytes the transport returned for a request that points at this
    // buffer: never more than the buffer holds, whatever it claims; 0 for a
    // request that points elsewhere.
    uint32_t returnedSense(const unsigned char* requestBuffer, uint32_t requestLength) const
    {
        if (requestBuffer != m_sense) {
            return 0;
        }
        return requestLength < SENSE_BUFFER_LENGTH ? requestLength : SENSE_BUFFER_LENGTH;
    }
    // A returned sense byte; 0 for any other.
    uint8_t returnedSenseByte(const unsigned char* requestBuffer, uint32_t requestLength, uint32_t index) const
    {
        return index < returnedSense(requestBuffer, requestLength) ? m_sense[index] : 0;
    }

    unsigned char m_sense[SENSE_BUFFER_LENGTH];
};

// Device answers read from a script of bytes: every SCSI and ATA exchange a
// simulated device answers, and every I/O control that carried no such
// exchange (CSMI, NVMe and property requests), takes the next record of the
// script. A record starts with an operation byte:
//   0     keep the model's answer
//   1     data: length (2 bytes, little-endian) and that many bytes, copied
//         into the reply; the count moved becomes what fitted
//   7     zero-filled data: a count (2 bytes), a length (2 bytes) and that
//         many bytes; the reply is the bytes followed by zeros up to the
//         count (I/O controls: keep)
//   2     CHECK CONDITION: sense length (1 byte, at most 32) and the sense
//   3     statuses: SCSI status, controller command status (2 bytes), SRB status
//   4     the request fails with a Windows error picked by the next byte
//   5     short transfer: a count (2 bytes) cut to at most what was moved
//   6     patch: a count n (1 byte), then n times offset (2 bytes) and value
// When the script runs out, the models answer for themselves. Nothing a
// record says reaches outside the request's own buffers.
//
// The recorder writes the models' real answers in the same form
// (zero-filled data records for what a device returned, keep records
// otherwise): the seeds of the fuzz corpus.
#pragma once

#include "sim/storage/reply_source.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vela_fuzz {

enum ReplyOp : uint8_t {
    kKeep = 0,
    kData = 1,
    kSense = 2,
    kStatus = 3,
    kError = 4,
    kShort = 5,
    kPatch = 6,
    kZeroFilled = 7,
};

class ReplyScript : public sim::storage::ReplySource {
public:
    ReplyScript(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void Scsi(const std::string&, sim::storage::ScsiExchange& x) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        exchanged_ = true;
        const uint32_t moved = x.direction == sim::storage::Direction::In ? x.transferred : 0;
        switch (Op()) {
        case kData: x.transferred = Fill(x.data, 0); break;
        case kZeroFilled: x.transferred = ZeroFill(x.data); break;
        case kSense: {
            const uint8_t length = static_cast<uint8_t>(std::min<uint32_t>(Byte(), 32));
            x.status = 0x02;
            x.sense.fill(0);
            for (uint8_t i = 0; i < length; ++i) x.sense[i] = Byte();
            x.senseLength = length;
            break;
        }
        case kStatus:
            x.status = Byte();
            x.commandStatus = Word();
            x.srbStatus = Byte();
            break;
        case kError: x.ioError = Error(); break;
        case kShort: x.transferred = Word() % (moved + 1); break;
        case kPatch: Patch(x.data); break;
        default: break;
        }
        x.transferred = std::min<uint32_t>(x.transferred, static_cast<uint32_t>(x.data.size()));
    }

    void Ata(const std::string&, sim::storage::AtaExchange& x) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        exchanged_ = true;
        switch (Op()) {
        case kData: x.transferred = Fill(x.data, 0); break;
        case kZeroFilled: x.transferred = ZeroFill(x.data); break;
        case kSense:
        case kStatus:
            x.current[0] = Byte(); // error register
            x.current[7] = Byte(); // status register
            break;
        case kError: x.ioError = Error(); break;
        case kShort: x.transferred = Word() % (x.transferred + 1); break;
        case kPatch: Patch(x.data); break;
        default: break;
        }
        x.transferred = std::min<uint32_t>(x.transferred, static_cast<uint32_t>(x.data.size()));
    }

    void IoControl(const std::string&, uint32_t, sim::wire::Bytes buffer, uint32_t outLength,
                   sim::storage::IoResult& result) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (exchanged_) {
            exchanged_ = false; // the device's own record said what it had to
            return;
        }
        const sim::wire::Bytes output(buffer.data(), std::min<size_t>(buffer.size(), outLength));
        switch (Op()) {
        case kData: {
            // Replies of these requests start with a header the request
            // carried in: the data goes after the offset given first.
            const size_t offset = Word();
            const uint32_t end = Fill(output, offset);
            result.returned = std::max<uint32_t>(result.returned, end);
            break;
        }
        case kSense:
        case kStatus: {
            const size_t offset = Word() % std::max<size_t>(output.size(), 1);
            output.SetLe32(offset, Word());
            break;
        }
        case kError: result.error = Error(); break;
        case kShort: result.returned = Word() % (result.returned + 1); break;
        case kPatch: Patch(output); break;
        default: break;
        }
        result.returned = std::min<uint32_t>(result.returned, static_cast<uint32_t>(output.size()));
    }

private:
    uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
    // Little-endian. The two bytes are read one statement at a time: the
    // operands of one expression may be evaluated in either order.
    uint16_t Word()
    {
        const uint8_t low = Byte();
        const uint8_t high = Byte();
        return static_cast<uint16_t>(low | (high << 8));
    }
    uint8_t Op() { return next_ < size_ ? static_cast<uint8_t>(Byte() % 8) : static_cast<uint8_t>(kKeep); }
    uint32_t Error()
    {
        static const uint32_t errors[] = {sim::storage::kErrorIoDevice, sim::storage::kErrorInvalidFunction,
                                          sim::storage::kErrorNotSupported, sim::storage::kErrorInvalidParameter,
                                          sim::storage::kErrorInsufficientBuffer, sim::storage::kErrorMoreData,
                                          sim::storage::kErrorDeviceNotConnected, 170 /* busy */};
        return errors[Byte() % (sizeof errors / sizeof errors[0])];
    }
    // Copies the record's bytes into the area from the offset; answers where
    // the copy ended.
    uint32_t Fill(const sim::wire::Bytes& area, size_t offset)
    {
        const size_t length = Word();
        const size_t available = std::min(length, size_ - next_);
        const size_t room = offset <= area.size() ? area.size() - offset : 0;
        const size_t copied = std::min(available, room);
        if (copied > 0) std::memcpy(area.data() + offset, data_ + next_, copied);
        next_ += available;
        return static_cast<uint32_t>(copied > 0 ? offset + copied : std::min(offset, area.size()));
    }
    // Zeros up to the record's count, then its bytes over them; answers the
    // count (what fits of it).
    uint32_t ZeroFill(const sim::wire::Bytes& area)
    {
        const size_t count = std::min<size_t>(Word(), area.size());
        if (count > 0) std::memset(area.data(), 0, count);
        const uint32_t end = Fill(sim::wire::Bytes(area.data(), count), 0);
        return static_cast<uint32_t>(std::max<size_t>(count, end));
    }
    void Patch(const sim::wire::Bytes& area)
    {
        const uint8_t count = Byte();
        for (uint8_t i = 0; i < count; ++i) {
            const uint16_t offset = Word();
            area.SetU8(area.size() == 0 ? 0 : offset % area.size(), Byte());
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
    bool exchanged_ = false;
    std::mutex mutex_;
};

class ReplyRecorder : public sim::storage::ReplySource {
public:
    void Scsi(const std::string&, sim::storage::ScsiExchange& x) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        exchanged_ = true;
        if (x.direction == sim::storage::Direction::In && x.status == 0 && x.transferred > 0) {
            Data(x.data.data(), std::min<size_t>(x.transferred, x.data.size()));
        } else {
            Keep();
        }
    }
    void Ata(const std::string&, sim::storage::AtaExchange& x) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        exchanged_ = true;
        if (x.transferred > 0 && x.direction == sim::storage::Direction::In) {
            Data(x.data.data(), std::min<size_t>(x.transferred, x.data.size()));
        } else {
            Keep();
        }
    }
    void IoControl(const std::string&, uint32_t, sim::wire::Bytes, uint32_t, sim::storage::IoResult&) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (exchanged_) {
            exchanged_ = false;
            return;
        }
        Keep();
    }
    // The script so far; each entry is where one record starts.
    const std::vector<uint8_t>& Script() const { return script_; }
    const std::vector<size_t>& Starts() const { return starts_; }

private:
    void Keep()
    {
        starts_.push_back(script_.size());
        script_.push_back(kKeep);
    }
    // A zero-filled data record: the count and the bytes before the
    // trailing zeros.
    void Data(const uint8_t* bytes, size_t count)
    {
        count = std::min<size_t>(count, 0xFFFF);
        size_t size = count;
        while (size > 0 && bytes[size - 1] == 0) --size;
        starts_.push_back(script_.size());
        script_.push_back(kZeroFilled);
        script_.push_back(static_cast<uint8_t>(count));
        script_.push_back(static_cast<uint8_t>(count >> 8));
        script_.push_back(static_cast<uint8_t>(size));
        script_.push_back(static_cast<uint8_t>(size >> 8));
        script_.insert(script_.end(), bytes, bytes + size);
    }

    std::vector<uint8_t> script_;
    std::vector<size_t> starts_;
    bool exchanged_ = false;
    std::mutex mutex_;
};

} // namespace vela_fuzz

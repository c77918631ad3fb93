// Fuzz target: the firmware's SMBIOS table from outside. The walk, the
// string lookups and the server's publisher read only what the table holds;
// every structure the walk finds lies inside it.
#include "storage_library/operations/serverSMBIOSInfoPublisher.h"
#include "storage_library/schema/modRoot.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<unsigned char> raw(data, data + size);
    ServerSMBIOSInfoPublisher publisher(raw);
    for (const uint8_t type : {0, 1, 4, 9, 127}) {
        std::optional<std::size_t> cursor;
        std::size_t steps = 0;
        while (const auto record = publisher.findStructure(type, cursor)) {
            if (record->stringsEnd > size || record->offset + record->length > size || ++steps > size) {
                std::abort();
            }
            for (uint8_t index = 0; index < 4; ++index) {
                publisher.getString(index, *record);
            }
            publisher.stringField(*record, 0x04);
            publisher.wordField(*record, 0x0D);
        }
    }
    Schema::ModRoot root;
    publisher.publish(Common::shared_ptr<Schema::Server>(new Schema::Server()), root);
    return 0;
}

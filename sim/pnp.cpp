/*
 * Serves the plug-and-play device tree of the machine in use from its "pnp" section, followed by
 * devices derived from the storage section. Devices parses these into a DeviceList, a shared table
 * indexed by device number, instance id, interface path and parent, and caches it against
 * Machine::Generation. SetDriver, RecordDriverUpdate and PublishOemInf write into the description
 * under the machine's mutex, so a later Save carries their changes. SetDriver invalidates the
 * cache by zeroing its generation. Parsing is lenient: missing or mistyped keys read as empty,
 * zero or absent.
 */
#include "sim/pnp.h"
#include "sim/machine.h"
#include "sim/storage/os_view.h"
#include "sim/storage/storage_machine.h"

#include <cctype>
#include <mutex>

namespace sim::pnp {

namespace {

using nlohmann::json;

// Puts an empty object in place when pnp is missing or not an object, so callers can index it;
// this writes into the description even on read paths.
json& Section(Machine& machine)
{
    json& description = machine.Description();
    if (!description.contains("pnp") || !description["pnp"].is_object()) {
        description["pnp"] = json::object();
    }
    return description["pnp"];
}

// A missing key or a non-string value reads as the empty string.
std::string Text(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps only the string elements and drops the others without error.
std::vector<std::string> Texts(const json& object, const char* key)
{
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it != object.end() && it->is_array()) {
        out.reserve(it->size());
        for (const auto& t : *it) {
            if (t.is_string()) out.push_back(t.get<std::string>());
        }
    }
    return out;
}

// Converts any JSON number to uint32_t; a missing key or a non-number gives nullopt.
std::optional<uint32_t> Number(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it != object.end() && it->is_number()) {
        return it->get<uint32_t>();
    }
    return std::nullopt;
}

Driver ParseDriver(const json& raw)
{
    Driver driver;
    driver.inf = Text(raw, "inf");
    driver.section = Text(raw, "section");
    driver.description = Text(raw, "description");
    driver.manufacturer = Text(raw, "manufacturer");
    driver.provider = Text(raw, "provider");
    driver.version = Text(raw, "version");
    driver.date = Text(raw, "date");
    driver.matchingId = Text(raw, "matching_id");
    driver.flags = Number(raw, "flags").value_or(0);
    driver.rank = Number(raw, "rank").value_or(0);
    // In memory the inbox mark is a bit in flags, but in JSON it is a separate boolean; DriverJson
    // splits it back out, so a round trip keeps both.
    if (raw.value("inbox", false)) {
        driver.flags |= kInboxDriverFlag;
    }
    return driver;
}

json DriverJson(const Driver& driver)
{
    json raw = {{"inf", driver.inf},           {"section", driver.section},   {"description", driver.description},
                {"manufacturer", driver.manufacturer}, {"provider", driver.provider}, {"version", driver.version},
                {"date", driver.date},         {"matching_id", driver.matchingId},
                {"inbox", (driver.flags & kInboxDriverFlag) != 0}, {"flags", driver.flags & ~kInboxDriverFlag},
                {"rank", driver.rank}};
    return raw;
}

// devInst comes from the caller, by list position, and is not read from JSON.
Device ParseDevice(const json& raw, uint32_t devInst)
{
    if (!raw.is_object()) {
        throw MachineError("a pnp device must be a JSON object");
    }
    Device device;
    device.devInst = devInst;
    device.instanceId = Text(raw, "instance_id");
    device.parent = Text(raw, "parent");
    device.className = Text(raw, "class");
    device.classGuid = Text(raw, "class_guid");
    device.description = Text(raw, "description");
    device.friendlyName = Text(raw, "friendly_name");
    device.manufacturer = Text(raw, "manufacturer");
    device.hardwareIds = Texts(raw, "hardware_ids");
    device.compatibleIds = Texts(raw, "compatible_ids");
    device.service = Text(raw, "service");
    device.location = Text(raw, "location");
    device.uiNumber = Number(raw, "ui_number");
    device.busNumber = Number(raw, "bus_number");
    device.address = Number(raw, "address");
    // A device counts as present unless the description says otherwise.
    device.present = raw.value("present", true);
    if (raw.contains("driver") && raw["driver"].is_object()) {
        device.driver = ParseDriver(raw["driver"]);
    }
    if (raw.contains("interfaces") && raw["interfaces"].is_array()) {
        for (const auto& i : raw["interfaces"]) {
            // An interface entry with no guid or path keeps empty strings for them.
            device.interfaces.push_back({Text(i, "guid"), Text(i, "path")});
        }
    }
    device.rebootOnDriverUpdate = raw.value("reboot_on_driver_update", false);
    device.driverUpdateError = Number(raw, "driver_update_error").value_or(0);
    return device;
}

// Compares characters case-insensitively; texts of different lengths never match.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The devices as last read, for the machine in use until its "pnp" section
// changes: the layer asks for them on every configuration-manager and
// setup-API call, and reading them anew from the description costs as much
// as the whole tree.
struct DeviceCache {
    uint64_t generation = 0; // the machine's; 0: nothing read
    DeviceList devices;
};

DeviceCache& Cache()
{
    static DeviceCache cache;
    return cache;
}

std::vector<Device> ReadDevices(Machine& machine)
{
    const json& section = Section(machine);
    std::vector<Device> devices;
    if (section.contains("devices") && section["devices"].is_array()) {
        // Listed devices are numbered from 1 in description order, so a devInst of 0 names no
        // device.
        uint32_t devInst = 1;
        for (const auto& raw : section["devices"]) {
            devices.push_back(ParseDevice(raw, devInst++));
        }
    }
    // The storage section's adapters and disks, after the listed devices.
    for (pnp::Device& derived : storage::DerivedPnpDevices(machine.Storage().Description(), devices)) {
        // Derived devices continue the numbering: with three listed devices, the first derived one
        // gets 4.
        derived.devInst = static_cast<uint32_t>(devices.size() + 1);
        devices.push_back(std::move(derived));
    }
    return devices;
}

char FoldedChar(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

size_t DeviceList::FoldedHash::operator()(std::string_view text) const
{
    // Each character is folded to lower case before it is xored in and multiplied by the fixed
    // constant, so ids that differ only in case hash alike, as FoldedEqual requires.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(FoldedChar(c))) * 1099511628211ull;
    return static_cast<size_t>(hash);
}

bool DeviceList::FoldedEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldedChar(a[i]) != FoldedChar(b[i])) return false;
    }
    return true;
}

DeviceList::DeviceList() : table_(std::make_shared<const Table>()) {}

// Builds every index in one pass. For duplicate instance ids or interface paths, emplace keeps the
// first device, while byParent keeps every child in list order.
DeviceList::DeviceList(std::vector<Device> devices)
{
    auto table = std::make_shared<Table>();
    table->devices = std::move(devices);
    for (size_t i = 0; i < table->devices.size(); ++i) {
        const Device& device = table->devices[i];
        table->byDevInst.emplace(device.devInst, i);
        table->byInstanceId.emplace(device.instanceId, i);
        for (const Interface& entry : device.interfaces) table->byInterfacePath.emplace(entry.path, i);
        table->byParent[device.parent].push_back(i);
    }
    table_ = std::move(table);
}

// Returns a pointer into this list's table, or nullptr when no device has that number.
const Device* DeviceList::ByDevInst(uint32_t devInst) const
{
    const auto found = table_->byDevInst.find(devInst);
    return found == table_->byDevInst.end() ? nullptr : &table_->devices[found->second];
}

const Device* DeviceList::ByInstanceId(const std::string& instanceId) const
{
    const auto found = table_->byInstanceId.find(instanceId);
    return found == table_->byInstanceId.end() ? nullptr : &table_->devices[found->second];
}

const Device* DeviceList::ByInterfacePath(const std::string& path) const
{
    const auto found = table_->byInterfacePath.find(path);
    return found == table_->byInterfacePath.end() ? nullptr : &table_->devices[found->second];
}

// An unknown parent id gives an empty list; children come in device-list order.
std::vector<const Device*> DeviceList::ChildrenOf(const std::string& parentInstanceId) const
{
    std::vector<const Device*> children;
    const auto found = table_->byParent.find(parentInstanceId);
    if (found == table_->byParent.end()) return children;
    children.reserve(found->second.size());
    for (const size_t i : found->second) children.push_back(&table_->devices[i]);
    return children;
}

DeviceList Devices()
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    DeviceCache& cache = Cache();
    // Rebuilt when another machine has been put in use or SetDriver has zeroed the generation;
    // otherwise the cached list is returned.
    if (cache.generation != Machine::Generation()) {
        cache.devices = DeviceList(ReadDevices(machine));
        cache.generation = Machine::Generation();
    }
    return cache.devices;
}

std::optional<Device> FindByDevInst(uint32_t devInst)
{
    // Returns a copy of the device, so the caller holds nothing that points into the list.
    const DeviceList devices = Devices();
    const Device* device = devices.ByDevInst(devInst);
    return device != nullptr ? std::optional<Device>(*device) : std::nullopt;
}

std::optional<Device> FindByInstanceId(const std::string& instanceId)
{
    const DeviceList devices = Devices();
    const Device* device = devices.ByInstanceId(instanceId);
    return device != nullptr ? std::optional<Device>(*device) : std::nullopt;
}

void SetDriver(const std::string& instanceId, const Driver& driver)
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    json& section = Section(machine);
    // Does nothing when there is no devices key. Every listed device whose instance id matches in
    // any case gets the driver; derived storage devices are not touched.
    if (!section.contains("devices")) return;
    // Zeroed before the edit, so the next Devices call parses the section again with the new
    // driver.
    Cache().generation = 0;
    for (auto& raw : section["devices"]) {
        if (EqualNoCase(Text(raw, "instance_id"), instanceId)) {
            raw["driver"] = DriverJson(driver);
        }
    }
}

void RecordDriverUpdate(const DriverUpdate& update)
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    json& section = Section(machine);
    // nlohmann turns a missing driver_updates value from null into an array on the first push.
    section["driver_updates"].push_back({{"hardware_id", update.hardwareId},
                                         {"inf_path", update.infPath},
                                         {"flags", update.flags},
                                         {"devices", update.devices},
                                         {"succeeded", update.succeeded},
                                         {"error", update.error},
                                         {"reboot", update.reboot}});
}

std::vector<DriverUpdate> DriverUpdates()
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const json& section = Section(machine);
    std::vector<DriverUpdate> out;
    // A key missing from a recorded update reads as empty, zero or false.
    if (!section.contains("driver_updates")) return out;
    for (const auto& raw : section["driver_updates"]) {
        DriverUpdate update;
        update.hardwareId = Text(raw, "hardware_id");
        update.infPath = Text(raw, "inf_path");
        update.flags = Number(raw, "flags").value_or(0);
        update.devices = Texts(raw, "devices");
        update.succeeded = raw.value("succeeded", false);
        update.error = Number(raw, "error").value_or(0);
        update.reboot = raw.value("reboot", false);
        out.push_back(update);
    }
    return out;
}

OemInf PublishOemInf(const std::string& source)
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    json& section = Section(machine);
    json& list = section["oem_infs"];
    // A non-array value, such as the null created on first use, is replaced by an empty array.
    if (!list.is_array()) list = json::array();
    // A source already published, matched in any case, gets its earlier name back, so publishing
    // it twice adds no entry.
    for (const auto& raw : list) {
        if (EqualNoCase(Text(raw, "source"), source)) {
            return {Text(raw, "source"), Text(raw, "published")};
        }
    }
    // Names continue after the highest oemN.inf the devices already use.
    unsigned next = 0;
    auto consider = [&](const std::string& inf) {
        // Accepts oemN.inf in any case with one to five digits. If devices use oem3.inf and
        // oem7.inf is published, next ends at 8 and the new name is oem8.inf; with neither, it is
        // oem0.inf.
        if (inf.size() > 7 && EqualNoCase(inf.substr(0, 3), "oem") && EqualNoCase(inf.substr(inf.size() - 4), ".inf")) {
            const std::string digits = inf.substr(3, inf.size() - 7);
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 6) {
                next = std::max(next, static_cast<unsigned>(std::stoul(digits)) + 1);
            }
        }
    };
    // Devices() takes the machine's mutex again; it is a recursive mutex, so this thread can lock
    // it a second time.
    for (const Device& device : Devices()) {
        if (device.driver) consider(device.driver->inf);
    }
    for (const auto& raw : list) consider(Text(raw, "published"));
    OemInf inf{source, "oem" + std::to_string(next) + ".inf"};
    list.push_back({{"source", inf.source}, {"published", inf.published}});
    return inf;
}

std::vector<OemInf> OemInfs()
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const json& section = Section(machine);
    std::vector<OemInf> out;
    if (section.contains("oem_infs")) {
        // Entries come in publication order; missing fields read as empty strings.
        for (const auto& raw : section["oem_infs"]) out.push_back({Text(raw, "source"), Text(raw, "published")});
    }
    return out;
}

} // namespace sim::pnp

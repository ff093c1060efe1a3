// Reading a world file: every key is checked for its type and range, unknown keys are
// refused, and the first problem is reported with the file name and the path of the value.
// The readers in "devices" are read by the reader's own schema (reader/reader_json.h).

#include <algorithm>
#include <cctype>
#include <functional>

#include "platform/sim/world/world.h"
#include "platform/sim/world/world_defaults.h"
#include "reader/reader_json.h"

namespace kestrix::sim {

namespace {

using reader::Json;
using reader::Reader;

// Upper bound for completeAfterSleeps. The handler rejects 0 separately, because ReadUnsigned
// accepts it.
constexpr std::uint32_t MaxCompletionSleeps = 1000;

// Adds the world's keys on top of ReaderParser, which supplies the JSON reading, path-aware
// failure messages, drive letter bookkeeping and the per-reader schema. aspiOwners_ accumulates
// across a parse, so each document gets its own parser.
class WorldParser : public reader::ReaderParser {
  public:
    explicit WorldParser(std::string_view sourceName) : ReaderParser(sourceName) {}

    // Bad syntax, schema errors and stray exceptions all end the parse with no world and a
    // message. Defaults are filled only after the whole file has passed, including the ASPI
    // address clash check.
    WorldLoadResult Parse(std::string_view text) {
        Json root;
        if (!ParseJson(text, root)) return {std::nullopt, Error()};
        World world;
        world.devices.clear();
        try {
            if (!ParseRoot(root, world)) return {std::nullopt, Error()};
        } catch (const std::exception& error) {
            // Every value is checked before use; this only keeps a missed case from ending
            // the program.
            return {std::nullopt, Source() + ": cannot read the world: " + error.what()};
        }
        FillWorldDefaults(world);
        return {std::move(world), {}};
    }

  private:
    bool ParseRoot(const Json& root, World& world) {
        // Both flags are set on entry to either handler, so whichever of "os" and "version" comes
        // second fails, in either order.
        bool haveOs = false;
        bool haveVersion = false;
        const std::map<std::string, KeyHandler> handlers = {
            {"os",
             [&](const Json& v, const std::string& p) {
                 haveOs = true;
                 if (haveVersion) return Fail(p, "give either \"os\" or \"version\", not both");
                 if (!ExpectString(v, p)) return false;
                 const auto version = VersionOfOs(v.get_ref<const std::string&>());
                 if (!version)
                     return Fail(p,
                                 "expected one of win95, win98, winme, nt4, win2k, winxp, "
                                 "win2003, vista, got " +
                                     Describe(v));
                 world.version = *version;
                 return true;
             }},
            {"version",
             [&](const Json& v, const std::string& p) {
                 haveVersion = true;
                 if (haveOs) return Fail(p, "give either \"os\" or \"version\", not both");
                 return ReadUnsigned(v, p, 0xFFFFFFFFu, world.version);
             }},
            {"date", [&](const Json& v, const std::string& p) { return ParseDate(v, p, world); }},
            {"realTime",
             [&](const Json& v, const std::string& p) { return ReadBool(v, p, world.realTime); }},
            {"drives",
             [&](const Json& v, const std::string& p) {
                 return ReadLetters(v, p, world.drives, false);
             }},
            {"unopenable",
             [&](const Json& v, const std::string& p) { return ParseUnopenable(v, p, world); }},
            {"devices",
             [&](const Json& v, const std::string& p) { return ParseDevices(v, p, world); }},
            {"drivers",
             [&](const Json& v, const std::string& p) { return ParseDrivers(v, p, world); }},
            {"aspi", [&](const Json& v, const std::string& p) { return ParseAspi(v, p, world); }},
            {"registry",
             [&](const Json& v, const std::string& p) { return ParseRegistry(v, p, world); }},
        };
        // Drive letters are checked for clashes in file order; "drives" defaults to C: only
        // when the world does not name its drives.
        if (root.is_object() && !root.contains("drives")) {
            // The implied C: is registered as a used letter before any key is read, so a reader
            // slot on C: clashes with it. A world that names its drives starts from none.
            world.drives = {'C'};
            UseLetter('C', "the default drive C:");
        } else {
            world.drives.clear();
        }
        if (!ForEachKey(root, "", handlers)) return false;
        // Checked only after every key, because the owner paths are known only once "devices" has
        // been read.
        return CheckAspiAddresses(world);
    }

    bool ParseDate(const Json& value, const std::string& path, World& world) {
        const std::string expected = "expected a date \"YYYY-MM-DD\", got " + Describe(value);
        if (!value.is_string()) return Fail(path, expected);
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() != 10 || text[4] != '-' || text[7] != '-') return Fail(path, expected);
        // Every position except the two dashes must be a digit, so stoi below cannot fail.
        // "2024-1-05" is already refused by its length.
        for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return Fail(path, expected);
        }
        platform::LocalDate date;
        date.year = std::stoi(text.substr(0, 4));
        date.month = std::stoi(text.substr(5, 2));
        date.day = std::stoi(text.substr(8, 2));
        static constexpr int DaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Gregorian leap rule: 2024 and 2000 are leap years but 1900 is not. So "1900-02-29" is
        // refused although the table alone would allow it.
        const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
        const bool valid = date.year >= 1 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                           date.day <= DaysInMonth[date.month - 1] &&
                           !(date.month == 2 && date.day == 29 && !leap);
        if (!valid) return Fail(path, "no such date: " + Describe(value));
        world.date = date;
        return true;
    }

    // Letters that cannot be opened may also be reader slots or plain drives, so they are
    // checked only against each other.
    bool ParseUnopenable(const Json& value, const std::string& path, World& world) {
        if (!ExpectArray(value, path)) return false;
        std::map<char, std::string> seen;
        for (std::size_t i = 0; i < value.size(); ++i) {
            char letter = 0;
            if (!ReadLetter(value[i], Index(path, i), letter)) return false;
            // seen maps each letter to where it was first named, so a repeat names the entry that
            // first gave it.
            const auto [it, inserted] = seen.emplace(letter, Index(path, i));
            if (!inserted)
                return Fail(Index(path, i), std::string("drive letter ") + letter +
                                                " is already named by " + it->second);
            world.unopenable.push_back(letter);
        }
        return true;
    }

    bool ParseDrivers(const Json& value, const std::string& path, World& world) {
        if (!ExpectArray(value, path)) return false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string at = Index(path, i);
            if (!ExpectString(value[i], at)) return false;
            std::string name = value[i].get<std::string>();
            // Names match without regard to case and are stored upper-case. A name given twice is
            // kept once by the set.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (name != "HVBRDG" && name != "QXDKPDRV" && name != "ZN_URDR" && name != "QX20DISK")
                return Fail(at, "expected one of HVBRDG, QXDKPDRV, ZN_URDR, QX20DISK, got " +
                                    Describe(value[i]));
            world.drivers.insert(name);
        }
        return true;
    }

    bool ParseAspi(const Json& value, const std::string& path, World& world) {
        // Starts from AspiConfig's defaults. An empty "aspi" object therefore still gives a
        // present library with one adapter that completes after one sleep.
        AspiConfig config;
        bool haveSleeps = false;
        const std::map<std::string, KeyHandler> handlers = {
            {"library",
             [&](const Json& v, const std::string& p) {
                 static const std::map<std::string, AspiLibrary> kinds = {
                     {"present", AspiLibrary::Present},
                     {"missing", AspiLibrary::Missing},
                     {"no-GetASPI32SupportInfo", AspiLibrary::NoGetSupportInfo},
                     {"no-SendASPI32Command", AspiLibrary::NoSendCommand},
                 };
                 // Library kinds must match exactly as spelled, case included. A non-string value
                 // gets the same message.
                 const auto kind = v.is_string() ? kinds.find(v.get<std::string>()) : kinds.end();
                 if (kind == kinds.end())
                     return Fail(p,
                                 "expected one of present, missing, no-GetASPI32SupportInfo, "
                                 "no-SendASPI32Command, got " +
                                     Describe(v));
                 config.library = kind->second;
                 return true;
             }},
            {"adapters",
             [&](const Json& v, const std::string& p) {
                 // Marks the count as stated, so FillWorldDefaults does not replace it with one
                 // past the highest adapter in use.
                 config.adaptersGiven = true;
                 return ReadByte(v, p, config.adapters);
             }},
            {"status",
             [&](const Json& v, const std::string& p) { return ReadByte(v, p, config.status); }},
            {"completeAfterSleeps",
             [&](const Json& v, const std::string& p) {
                 haveSleeps = true;
                 if (!ReadUnsigned(v, p, MaxCompletionSleeps, config.completeAfterSleeps))
                     return false;
                 if (config.completeAfterSleeps == 0)
                     return Fail(p, "expected a whole number from 1 to " +
                                        std::to_string(MaxCompletionSleeps) + ", got 0");
                 return true;
             }},
            {"freeRunning",
             [&](const Json& v, const std::string& p) {
                 return ReadBool(v, p, config.freeRunning);
             }},
            {"refuseInvalidAdapter",
             [&](const Json& v, const std::string& p) {
                 return ReadBool(v, p, config.refuseInvalidAdapter);
             }},
        };
        if (!ForEachKey(value, path, handlers)) return false;
        // Checked after all keys, so the clash is found whichever key comes first.
        if (haveSleeps && config.freeRunning)
            return Fail(Key(path, "freeRunning"),
                        "a free-running library does not wait for sleeps; give either "
                        "\"completeAfterSleeps\" or \"freeRunning\"");
        // The world gets a library only once every key has passed.
        world.aspi = config;
        return true;
    }

    bool ParseRegistry(const Json& value, const std::string& path, World& world) {
        if (!ExpectObject(value, path)) return false;
        // Key paths and value names are stored as written here, without case folding.
        for (const auto& [keyText, values] : value.items()) {
            const std::string keyPath = Key(path, keyText);
            if (!ExpectObject(values, keyPath)) return false;
            for (const auto& [name, data] : values.items()) {
                if (!ExpectString(data, Key(keyPath, name))) return false;
                // A key whose object is empty publishes nothing, since an entry is created only
                // when a value is stored.
                world.registry[keyText][name] = data.get<std::string>();
            }
        }
        return true;
    }

    bool ParseDevices(const Json& value, const std::string& path, World& world) {
        if (!ExpectArray(value, path)) return false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            Reader reader;
            // Readers get distinct serial numbers unless the world gives its own.
            const std::string number = std::to_string(i + 1);
            reader.serial =
                std::string(12 - std::min<std::size_t>(12, number.size()), '0') + number;
            std::optional<std::string> aspiPath;
            if (!ParseDevice(value[i], Index(path, i), reader, aspiPath)) return false;
            world.devices.push_back(std::move(reader));
            // aspiOwners_ stays parallel to world.devices, holding an empty path for readers given
            // no "aspi" address.
            aspiOwners_.push_back(aspiPath.value_or(std::string()));
        }
        return true;
    }

    bool CheckAspiAddresses(const World& world) {
        // Each adapter and target pair may belong to one reader only. Only addresses stated in the
        // file are checked; FillWorldDefaults later picks adapters that no stated address uses.
        std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> owners;
        for (std::size_t i = 0; i < world.devices.size() && i < aspiOwners_.size(); ++i) {
            const Reader& reader = world.devices[i];
            if (!reader.aspi) continue;
            for (std::size_t t = 0; t < reader.aspi->targets.size(); ++t) {
                const std::string at = Index(Key(aspiOwners_[i], "targets"), t);
                const auto [it, inserted] =
                    owners.emplace(std::pair{reader.aspi->adapter, reader.aspi->targets[t]}, at);
                if (!inserted)
                    return Fail(at, "adapter " + std::to_string(reader.aspi->adapter) + " target " +
                                        std::to_string(reader.aspi->targets[t]) +
                                        " is already used by " + it->second);
            }
        }
        return true;
    }

    std::vector<std::string> aspiOwners_;  // path of each reader's "aspi", empty when none
};

}  // namespace

WorldLoadResult ParseWorld(std::string_view json, std::string_view sourceName) {
    // A fresh parser for every call, so nothing collected from one document reaches the next.
    WorldParser parser(sourceName);
    return parser.Parse(json);
}

WorldLoadResult LoadWorldFile(const std::filesystem::path& file) {
    std::string error;
    // A file that cannot be read returns ReadWholeFile's message. Otherwise the file's path
    // becomes the source name.
    const auto text = reader::ReadWholeFile(file, "world file", error);
    if (!text) return {std::nullopt, error};
    return ParseWorld(*text, file.string());
}

}  // namespace kestrix::sim

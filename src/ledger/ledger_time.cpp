/*
 * Converts between the ledger's millisecond UTC time points and the fixed text the ledger stores,
 * in both directions. FormatLedgerTime always writes the full form, which ParseLedgerTime reads
 * back. ParseLedgerTime checks the date part with IsDateOnly and then reads the fields with
 * Digits. After that it reads the optional time parts strictly in order: hours and minutes, then
 * seconds, then milliseconds.
 */
#include "ledger/ledger_time.h"

#include <array>
#include <cstdio>

namespace kestrix::ledger {

namespace {

using namespace std::chrono;

// Reads exactly `digits` decimal digits at text[at].
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
    // Checking the length first means a short text is refused without reading past its end, for
    // example Digits("2026-1", 5, 2).
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Digits are added left to right: "08" gives 0 and then 0 * 10 + 8 = 8. A sign or a space
        // anywhere in the run refuses the whole run.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string FormatLedgerTime(LedgerTime time) {
    // floor rounds toward the earlier day, so even a time before 1970 leaves a time of day between
    // 0 and 24 hours for hh_mm_ss.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(time - day);
    std::array<char, 32> text{};
    const int length = std::snprintf(
        text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
        static_cast<int>(clock.subseconds().count()));
    // The length is the count of characters snprintf wrote. The full form
    // "2026-12-13T08:42:59.123Z" is 24 characters, which fits the 32-byte buffer.
    return std::string(text.data(), static_cast<std::size_t>(length));
}

bool IsDateOnly(std::string_view text) {
    return text.size() == 10 && Digits(text, 0, 4) && text[4] == '-' && Digits(text, 5, 2) &&
           text[7] == '-' && Digits(text, 8, 2);
}

std::optional<LedgerTime> ParseLedgerTime(std::string_view text) {
    // Only one final "Z" is dropped, so the rest is checked the same way whether or not it was
    // there.
    if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    if (text.size() < 10 || !IsDateOnly(text.substr(0, 10))) return std::nullopt;
    const year_month_day date{year(*Digits(text, 0, 4)),
                              month(static_cast<unsigned>(*Digits(text, 5, 2))),
                              day(static_cast<unsigned>(*Digits(text, 8, 2)))};
    if (!date.ok()) return std::nullopt;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    if (text.size() > 10) {
        // "T08:42", then ":59", then ".123".
        if ((text[10] != 'T' && text[10] != ' ') || text.size() < 16 || text[13] != ':')
            return std::nullopt;
        const auto h = Digits(text, 11, 2);
        const auto m = Digits(text, 14, 2);
        if (!h || !m) return std::nullopt;
        hour = *h;
        minute = *m;
        std::size_t at = 16;
        if (at < text.size()) {
            if (text[at] != ':') return std::nullopt;
            const auto s = Digits(text, at + 1, 2);
            if (!s) return std::nullopt;
            second = *s;
            at += 3;
            if (at < text.size()) {
                // The fraction must be exactly three digits and must end the text: ".12" and
                // ".1234" are both refused.
                if (text[at] != '.' || text.size() != at + 4) return std::nullopt;
                const auto ms = Digits(text, at + 1, 3);
                if (!ms) return std::nullopt;
                millisecond = *ms;
                at += 4;
            }
        }
        // The date was already checked by date.ok(). Here "24:00" gives hour 24 and is refused,
        // and leftover characters leave at short of the text's end.
        if (at != text.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    return LedgerTime(sys_days(date) + hours(hour) + minutes(minute) + seconds(second) +
                      milliseconds(millisecond));
}

LedgerTime LedgerNow() {
    // The cast drops whatever finer part the system clock has below one millisecond.
    return time_point_cast<milliseconds>(system_clock::now());
}

}  // namespace kestrix::ledger

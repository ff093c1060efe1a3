// The HTML report as a real browser draws it: a ledger of a whole shift, `kestrix-ledger report`
// run on it, the page opened by headless Chromium and a screenshot taken, and the colours of
// each chart counted in the picture (a chart that is not drawn leaves none). The page must not
// reach out for anything: no script, no link, no address.
//
// Usage: report_browser_test KESTRIX_LEDGER WORK_FOLDER. Exit 0 passed, 1 failed, 77 skipped
// (no Chromium, or one that cannot start here). The screenshot stays in WORK_FOLDER/report.png.
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ledger/ledger_fixture.h"
#include "ledger/open_ledger.h"
#include "ledger_tool/html_report.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The browser named by KESTRIX_CHROMIUM, or the first of the usual names on the PATH.
std::string FindChromium() {
    if (const char* named = std::getenv("KESTRIX_CHROMIUM"); named != nullptr && *named != '\0')
        return named;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0)
            return name;
    }
    return {};
}

std::string ChromiumCommand(const std::string& chromium, const fs::path& work) {
    // As root (CI containers) the browser's sandbox cannot be set up; the page is our own.
    return "timeout 90 " + Quote(chromium) +
           " --headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage --hide-scrollbars"
           " --no-first-run"
           " --force-color-profile=srgb --user-data-dir=" +
           Quote((work / "profile").string());
}

struct Rgb {
    int r, g, b;
};

Rgb FromHex(const char* hex) {
    const unsigned long value = std::strtoul(hex + 1, nullptr, 16);
    return {static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF),
            static_cast<int>(value & 0xFF)};
}

int Fail(const std::string& why) {
    std::cerr << "FAILED: " << why << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrix;
    if (argc != 3) {
        std::cerr << "usage: report_browser_test KESTRIX_LEDGER WORK_FOLDER\n";
        return 2;
    }
    const std::string tool = argv[1];
    const fs::path work = fs::absolute(argv[2]);
    const std::string chromium = FindChromium();
    if (chromium.empty()) {
        std::cout << "SKIPPED: no Chromium found (install the Debian package chromium, or name "
                     "the browser in KESTRIX_CHROMIUM)\n";
        return 77;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);

    // Does the browser start here at all?
    const std::string probe = ChromiumCommand(chromium, work) + " --dump-dom about:blank >" +
                              Quote((work / "probe.log").string()) + " 2>&1";
    if (std::system(probe.c_str()) != 0) {
        std::cout << "SKIPPED: " << chromium << " cannot start here:\n"
                  << ReadAll(work / "probe.log") << "\n";
        return 77;
    }

    const fs::path db = work / "kestrix.db";
    {
        auto opened = ledger::OpenLedger(db.string(), {});
        if (!opened.Ok()) return Fail(opened.Error().message);
        for (const ledger::RunRecord& run : ledger::test::ShiftRuns()) {
            auto id = opened.Value()->Record(run);
            if (!id.Ok()) return Fail(id.Error().message);
        }
    }
    const fs::path html = work / "report.html";
    const std::string report =
        Quote(tool) + " --ledger " + Quote(db.string()) + " report --html " + Quote(html.string());
    if (std::system(report.c_str()) != 0) return Fail("kestrix-ledger report failed");
    const std::string page = ReadAll(html);
    for (const char* outside : {"<script", "<link", "<img", "<iframe", "http:", "https:", "url("}) {
        if (page.find(outside) != std::string::npos)
            return Fail(std::string("the page is not self-contained: it holds ") + outside);
    }

    const fs::path png = work / "report.png";
    const std::string shot = ChromiumCommand(chromium, work) + " --window-size=840,1400" +
                             " --screenshot=" + Quote(png.string()) + " " +
                             Quote("file://" + html.string()) + " >" +
                             Quote((work / "chromium.log").string()) + " 2>&1";
    if (std::system(shot.c_str()) != 0 || !fs::exists(png))
        return Fail("chromium took no screenshot:\n" + ReadAll(work / "chromium.log"));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.string().c_str()) == 0)
        return Fail("the screenshot is not a PNG picture");
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
        return Fail("the screenshot cannot be read");

    struct Expected {
        const char* chart;
        const char* colour;
        int atLeast;  // pixels; each bar of the fixture is several hundred
    };
    const Expected expected[] = {
        {"throughput (passed)", ledger_tool::PassedColour, 2000},
        {"throughput (failed)", ledger_tool::FailedColour, 100},
        {"yield", ledger_tool::YieldColour, 2000},
        {"failures by cause", ledger_tool::CauseColour, 1000},
    };
    int failures = 0;
    for (const Expected& chart : expected) {
        const Rgb want = FromHex(chart.colour);
        int count = 0;
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
            if (std::abs(pixels[i] - want.r) <= 3 && std::abs(pixels[i + 1] - want.g) <= 3 &&
                std::abs(pixels[i + 2] - want.b) <= 3)
                ++count;
        }
        std::cout << chart.chart << " " << chart.colour << ": " << count << " pixels\n";
        if (count < chart.atLeast) {
            std::cerr << "FAILED: the " << chart.chart << " chart is not drawn (" << count
                      << " pixels of " << chart.colour << ", want at least " << chart.atLeast
                      << ")\n";
            ++failures;
        }
    }
    std::cout << "screenshot: " << png.string() << " (" << image.width << "x" << image.height
              << ")\n";
    return failures == 0 ? 0 : 1;
}

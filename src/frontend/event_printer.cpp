/*
 * Turns the dialog's window events, the tool's standard output, and the front end's actions and
 * notices into text on one stream, in a shape fixed at construction. In JSON mode each call writes
 * one compact object per line, with keys in the order written and strings converted from ANSI to
 * UTF-8. In transcript mode, window events go through PrintTranscript, which keeps only some of
 * them, and text is written as it came. Every public method flushes after writing, and
 * PrinterConsole routes the tool's standard output through the same printer, so it interleaves
 * with the events.
 */
#include "frontend/event_printer.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "frontend/text_encoding.h"

namespace kestrix::frontend {

namespace {

using Kind = platform::WindowEvent::Kind;
using json = nlohmann::ordered_json;

// Any result other than Ok is named IDCANCEL, not only a cancel.
const char* ResultName(platform::DialogResult result) {
    return result == platform::DialogResult::Ok ? "IDOK" : "IDCANCEL";
}

std::string Dump(const json& object) {
    return object.dump();
}

// Each kind carries only its own fields: a combo has text only for op "add" and index only for
// "select", while a progress event has low and high for "range", step for "step", and pos for
// every other op.
json ToJson(const platform::WindowEvent& event) {
    switch (event.kind) {
        case Kind::MessageBox:
            return {{"event", "messagebox"},
                    {"caption", AnsiToUtf8(event.caption)},
                    {"icon", IconName(event.icon)},
                    {"text", AnsiToUtf8(event.text)}};
        case Kind::SetText:
            return {{"event", "settext"},
                    {"dialog", event.dialog},
                    {"control", event.control},
                    {"text", AnsiToUtf8(event.text)}};
        case Kind::Combo: {
            json object = {{"event", "combo"}, {"control", event.control}, {"op", event.op}};
            if (event.op == "add") object["text"] = AnsiToUtf8(event.text);
            if (event.op == "select") object["index"] = event.index;
            return object;
        }
        case Kind::Window:
            return {{"event", "window"}, {"dialog", event.dialog}, {"op", event.op}};
        case Kind::Progress: {
            json object = {{"event", "progress"}, {"op", event.op}};
            if (event.op == "range") {
                object["low"] = event.low;
                object["high"] = event.high;
            } else if (event.op == "step") {
                object["step"] = event.step;
            } else {
                object["pos"] = event.position;
            }
            return object;
        }
        case Kind::End:
            return {{"event", "end"}, {"result", ResultName(event.result)}};
    }
    // Reached only for a kind outside the enum; the default json value is null, so the printed
    // line would read null.
    return {};
}

// Boxes are 65 characters wide for titles up to 60 characters: "Report" (6) gives "+-- Report "
// plus 54 dashes on top and "+" plus 64 dashes below; longer titles get no dashes and a wider top.
void PrintFramed(std::ostream& out, const std::string& title, const std::string& text) {
    out << "+-- " << title << " " << std::string(title.size() < 60 ? 60 - title.size() : 0, '-')
        << "\n";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) out << "| " << line << "\n";
    out << "+" << std::string(64, '-') << "\n";
}

}  // namespace

const char* IconName(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Error:
            return "error";
        case platform::MessageIcon::Information:
            return "information";
        case platform::MessageIcon::None:
            break;
    }
    return "none";
}

void EventPrinter::OnWindowEvent(const platform::WindowEvent& event) {
    if (json_) {
        out_ << Dump(ToJson(event)) << "\n";
    } else {
        PrintTranscript(event);
    }
    out_.flush();
}

// The transcript shows a subset of events and writes their text unconverted, unlike the JSON form.
void EventPrinter::PrintTranscript(const platform::WindowEvent& event) {
    switch (event.kind) {
        case Kind::MessageBox: {
            std::string title = event.caption;
            if (event.icon != platform::MessageIcon::None) {
                title += std::string(" [") + IconName(event.icon) + "]";
            }
            PrintFramed(out_, title, event.text);
            break;
        }
        case Kind::SetText:
            // Only these dialog and control pairs are shown; a SetText to any other control is
            // left out of the transcript.
            if (event.dialog == 102 && event.control == 1021) {
                PrintFramed(out_, "Report", event.text);
            } else if (event.dialog == 102 && event.control == 1024) {
                out_ << "Device Name : " << event.text << "\n";
            } else if (event.dialog == 102 && event.control == 1028) {
                out_ << "Driver Select label : " << event.text << "\n";
            } else if (event.dialog == 131) {
                out_ << "[status] " << event.text << "\n";
            }
            break;
        case Kind::Combo:
            if (event.op == "add") {
                // Only added entries print: control 1030 is labelled Device Sel and every other
                // control Driver Select, and selections are silent.
                out_ << (event.control == 1030 ? "Device Sel" : "Driver Select")
                     << " entry : " << event.text << "\n";
            }
            break;
        case Kind::Window:
            // Creation prints nothing; "show" prints shown and any other op prints hidden.
            if (event.dialog == 131 && event.op != "create") {
                out_ << "[status dialog " << (event.op == "show" ? "shown" : "hidden") << "]\n";
            }
            break;
        case Kind::Progress:
            // Only stepit prints, with the position the event carries; range and step changes are
            // silent.
            if (event.op == "stepit") out_ << "[progress " << event.position << "]\n";
            break;
        case Kind::End:
            out_ << "Dialog ended: " << ResultName(event.result) << "\n";
            break;
    }
}

void EventPrinter::OnStdout(std::string_view text) {
    if (json_) {
        out_ << Dump({{"event", "stdout"}, {"text", AnsiToUtf8(text)}}) << "\n";
    } else {
        out_ << text;
    }
    out_.flush();
}

void EventPrinter::OnAction(const std::string& name) {
    if (json_) {
        out_ << Dump({{"event", "action"}, {"name", AnsiToUtf8(name)}}) << "\n";
    } else {
        out_ << "> " << name << "\n";
    }
    out_.flush();
}

void EventPrinter::OnNotice(const std::string& text) {
    if (json_) {
        out_ << Dump({{"event", "notice"}, {"text", AnsiToUtf8(text)}}) << "\n";
    } else {
        out_ << "(" << text << ")\n";
    }
    out_.flush();
}

void EventPrinter::OnSerialConsumed(const std::string& serial, const std::string& reason) {
    // In transcript mode the call writes and flushes nothing.
    if (!json_) return;
    out_ << Dump({{"event", "serialConsumed"},
                  {"serial", AnsiToUtf8(serial)},
                  {"reason", AnsiToUtf8(reason)}})
         << "\n";
    out_.flush();
}

}  // namespace kestrix::frontend

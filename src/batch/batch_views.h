#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_run.h"

// How kestrix-cli shows a batch: lines redrawn in place on a terminal, plain lines otherwise,
// JSON lines with --json. Each is safe to call from the workers' threads.
namespace kestrix::batch {

// One line per reader, redrawn in place (ANSI cursor moves) at each tick when something changed.
class TerminalView : public BatchListener {
  public:
    TerminalView(std::ostream& out, const std::vector<std::string>& readers);
    void OnStarted(std::size_t reader, const ReaderLine& line) override { Update(reader, line); }
    void OnProgress(std::size_t reader, const ReaderLine& line) override { Update(reader, line); }
    void OnFinished(std::size_t reader, const ReaderReport& report) override;
    void OnTick() override;

  private:
    void Update(std::size_t reader, const ReaderLine& line);

    std::mutex mutex_;
    std::ostream& out_;
    std::vector<ReaderLine> lines_;
    std::size_t drawn_ = 0;
    bool changed_ = true;
};

// A line when a reader starts and one when it ends, for logs and pipes.
class PlainView : public BatchListener {
  public:
    explicit PlainView(std::ostream& out) : out_(out) {}
    void OnStarted(std::size_t reader, const ReaderLine& line) override;
    void OnNotice(std::size_t reader, const std::string& text) override;
    void OnFinished(std::size_t reader, const ReaderReport& report) override;

  private:
    std::mutex mutex_;
    std::ostream& out_;
    std::vector<std::string> names_;
};

// JSON lines, each with the reader it is about: "start", "progress" (per cent and status text),
// "messagebox", "notice" and "outcome".
class JsonView : public BatchListener {
  public:
    explicit JsonView(std::ostream& out) : out_(out) {}
    void OnStarted(std::size_t reader, const ReaderLine& line) override;
    void OnProgress(std::size_t reader, const ReaderLine& line) override;
    void OnMessageBox(std::size_t reader, const std::string& text) override;
    void OnNotice(std::size_t reader, const std::string& text) override;
    void OnFinished(std::size_t reader, const ReaderReport& report) override;

  private:
    void Write(const std::string& line);
    std::string NameOf(std::size_t reader);

    std::mutex mutex_;
    std::ostream& out_;
    std::vector<std::string> names_;
};

// The outcome of a reader as --json and --state name it: "succeeded", "failed", "timedOut".
[[nodiscard]] std::string OutcomeName(ReaderPhase phase);

// The lines after a batch: "3 of 4 readers succeeded" and one PlainLine per reader.
[[nodiscard]] std::string SummaryText(const std::vector<ReaderReport>& reports);

}  // namespace kestrix::batch

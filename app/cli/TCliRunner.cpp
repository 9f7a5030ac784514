/*
 * Runs a job in the foreground of a command-line program. While a TCliRunner exists, SIGINT and
 * SIGTERM only set a flag, and the job's log lines are printed through it. WaitUntilIdle polls the
 * job every 5 ms and turns the flag into one Cancel call. On a terminal it redraws a one-line
 * progress display; into a pipe it flushes periodically. Log output and progress share
 * m_outputLock, and each log line erases the progress text first, so the two never mix.
 */
#include "app/cli/TCliRunner.h"

#include "app/cli/TCliContext.h"

#include "core/base/TextFormat.h"
#include "core/model/TJob.h"

#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Written only by the handler and cleared by each new runner; a volatile sig_atomic_t is the type
// a handler may write.
volatile std::sig_atomic_t StopRequested = 0;

void OnStopSignal(int) {
    StopRequested = 1;
}

// The handlers in place before the runner, restored by its destructor.
struct sigaction PreviousInt, PreviousTerm;

} // namespace

TCliRunner::TCliRunner(TCliContext& context, TJob& job)
    : m_context(context)
    , m_job(job) {
    m_terminal = ::isatty(STDOUT_FILENO) == 1;
    StopRequested = 0;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &PreviousInt);
    ::sigaction(SIGTERM, &action, &PreviousTerm);
    m_job.OnLogLine = [this](const QString& line) { PrintLine(line); };
}

TCliRunner::~TCliRunner() {
    m_job.OnLogLine = nullptr;
    ::sigaction(SIGINT, &PreviousInt, nullptr);
    ::sigaction(SIGTERM, &PreviousTerm, nullptr);
}

void TCliRunner::PrintLine(const QString& line) {
    std::lock_guard guard(m_outputLock);
    ClearProgress();
    m_context.Out << line << '\n';
    // A terminal shows each line at once; into a pipe or a file the waiting loop flushes every
    // 100 ms, not once for each of a run's hundreds of thousands of lines.
    if (m_terminal)
        m_context.Out.flush();
}

// Callers hold m_outputLock. Overwrites the last progress text with spaces, returns the cursor,
// and records that nothing is shown.
void TCliRunner::ClearProgress() {
    if (m_progressWidth > 0) {
        m_context.Out << '\r' << QString(m_progressWidth, u' ') << '\r';
        m_progressWidth = 0;
    }
}

void TCliRunner::ShowProgress() {
    std::lock_guard guard(m_outputLock);
    ClearProgress();
    winsize size{};
    int columns = 80;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        columns = size.ws_col;
    QString text = QStringLiteral("[%1 files, %2] %3% ")
                       .arg(m_job.CurrentBackupFilesProcessed.Load())
                       .arg(FormatSize(m_job.CurrentBackupSize))
                       .arg(m_job.CurrentFileOperationProgress.Load());
    const QString path = m_job.CurrentFileOperationPath.Get();
    // One column is kept free. With 80 columns and a 30-character prefix, room is 49, so a
    // 60-character path shows "..." and its last 46 characters.
    const int room = columns - 1 - int(text.size());
    if (room > 3)
        text += path.size() <= room ? path : QStringLiteral("...") + path.right(room - 3);
    text.truncate(columns - 1);
    m_context.Out << text;
    m_context.Out.flush();
    m_progressWidth = int(text.size());
}

void TCliRunner::WaitUntilIdle() {
    bool cancelSent = false;
    int ticks = 0;
    while (m_job.JobStatus != jsNone) {
        // Short steps: a run's end is noticed at once (progress still shows every 200 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (StopRequested && !cancelSent) {
            cancelSent = true;
            PrintLine(QStringLiteral("Cancelling..."));
            m_job.Cancel();
        }
        ++ticks;
        // At 5 ms per tick, 40 ticks is about 200 ms between progress redraws and 20 ticks about
        // 100 ms between flushes.
        if (m_terminal && ticks % 40 == 0) {
            ShowProgress();
        } else if (!m_terminal && ticks % 20 == 0) {
            std::lock_guard guard(m_outputLock);
            m_context.Out.flush();
        }
    }
    // JobStatus reaching jsNone does not mean the worker has ended, so the runner waits for the
    // worker before clearing the progress line.
    m_job.WaitForWorker();
    std::lock_guard guard(m_outputLock);
    ClearProgress();
    m_context.Out.flush();
}

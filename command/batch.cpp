/*
 * Runs the jobs of one command and turns their outcomes into messages and an exit status. A single
 * pair runs on the calling thread and returns from its own branch. A batch first creates its
 * output folders and clears stale temporaries, then starts workers that draw job indexes from a
 * shared atomic counter and store each outcome in that job's own slot. Once the workers are
 * joined, the outcomes are tallied for the summary and the status.
 */
#include "batch.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "console.hpp"
#include "interrupt.hpp"
#include "job.hpp"
#include "output_file.hpp"
#include "progress.hpp"

namespace sigkit_command {

namespace {

/// The bytes the jobs read: every input, twice with --normalize (its first
/// pass measures).
uint64_t total_input_bytes(const std::vector<Job>& jobs, const Settings& settings) {
    // Inputs of 3 MB and 5 MB give 8 MB, or 16 MB when normalizing, so that progress covers both
    // passes.
    uint64_t total = 0;
    for (const Job& job : jobs) total += regular_file_size(job.input);
    return settings.signal.normalize == NormalizeKind::none ? total : 2 * total;
}

// mkdir -p: each missing folder on the way, with the umask's mode.
bool make_folders(const std::string& path, std::string* error) {
    struct stat st;
    // stat follows symbolic links, so a link that leads to a folder is accepted as one.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *error = printable(path) + " is not a folder";
        return false;
    }
    const std::string parent = folder_of(path);
    // Parents come first because mkdir creates one level only. For a/b/c with just a present, the
    // recursion makes a/b and then a/b/c; a path that is its own parent, "." or "/" ends it.
    if (parent != path && parent != "." && parent != "/" && !make_folders(parent, error)) return false;
    // EEXIST is no failure: another process may have created the folder since the stat above.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = "cannot create the folder " + printable(path) + ": " + system_message(errno);
        return false;
    }
    return true;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string megabytes_text(uint64_t bytes) {
    char text[32];
    // Megabytes are decimal: 2500000 bytes read as "2.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

int run_jobs(const Settings& settings, const JobList& list) {
    const std::string program = std::string("sigkit ") + operation_name(settings.operation);
    const bool show_progress = !settings.quiet && stderr_is_terminal();

    if (!list.batch) {
        const Job& job = list.jobs.front();
        // An output of "-" names no file, so there is no folder to clear.
        if (job.output != "-") {
            (void)remove_stale_temporaries(folder_of(job.output), {name_of(job.output)});
        }
        Progress progress(show_progress, settings.progress_after_seconds, total_input_bytes(list.jobs, settings), 1);
        Workspace workspace;
        const JobOutcome outcome = run_job(job, settings, false, progress, workspace);
        progress.stop();
        const std::string input = job.input == "-" ? "standard input" : printable(job.input);
        switch (outcome.kind) {
            case JobOutcome::Kind::written:
                for (const std::string& warning : outcome.warnings) {
                    print_line(program + ": " + input + ": warning: " + warning);
                }
                return 0;
            // An interrupt prints no line here; the status alone reports it, for example 130 for
            // SIGINT, which is signal 2.
            case JobOutcome::Kind::interrupted: return 128 + interrupt_signal();
            case JobOutcome::Kind::refused: print_line(program + ": " + input + ": " + outcome.reason); return 2;
            default: print_line(program + ": " + input + ": " + outcome.reason); return 1;
        }
    }

    // The output folder and, for the inputs taken from folders, the
    // folders under it; each with the names its outputs take.
    std::map<std::string, std::vector<std::string>> folders = {{list.output_dir, {}}};
    // The map handles each folder once, however many outputs it holds. The output folder is
    // entered beforehand with no names, so it is created even when all outputs go to folders below
    // it.
    for (const Job& job : list.jobs) folders[folder_of(job.output)].push_back(name_of(job.output));
    std::string error;
    int stale = 0;
    // This finishes before any worker starts, and the first folder that cannot be made ends the
    // batch with no job run.
    for (const auto& [folder, names] : folders) {
        if (!make_folders(folder, &error)) {
            print_line(program + ": " + error);
            return 1;
        }
        stale += remove_stale_temporaries(folder, names);
    }

    const auto count = static_cast<int64_t>(list.jobs.size());
    Progress progress(show_progress, settings.progress_after_seconds, total_input_bytes(list.jobs, settings), count);
    // A job that never starts (after an interrupt) counts as interrupted.
    std::vector<JobOutcome> outcomes(list.jobs.size(), JobOutcome{JobOutcome::Kind::interrupted, {}, {}});
    // The increment hands each index to one worker only, so the slots in outcomes need no lock as
    // long as the vector is not resized.
    std::atomic<int64_t> next{0};
    auto work = [&] {
        // Each worker has its own workspace and reuses it from job to job, so none is shared
        // between threads.
        Workspace workspace;
        // Each worker overshoots once to find the end: 3 jobs and 2 workers leave next at 5. An
        // index drawn after an interrupt is not run and keeps its preset outcome.
        for (int64_t i = next++; i < count && interrupt_signal() == 0; i = next++) {
            const Job& job = list.jobs[static_cast<std::size_t>(i)];
            JobOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
            outcome = run_job(job, settings, true, progress, workspace);
            progress.add_file();
            if (outcome.kind == JobOutcome::Kind::failed) {
                print_line(program + ": " + printable(job.input) + ": " + outcome.reason);
            } else {
                for (const std::string& warning : outcome.warnings) {
                    print_line(program + ": " + printable(job.input) + ": warning: " + warning);
                }
            }
        }
    };
    // No more threads than files: --jobs 8 with 3 inputs starts 3.
    const int workers = static_cast<int>(std::min<int64_t>(settings.jobs, count));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.push_back(thread_without_interrupts(work));
    // The joins make every worker's writes to outcomes visible here, so the tally below can read
    // them without locking.
    for (std::thread& t : threads) t.join();
    for (const auto& folder : folders) sync_folder(folder.first);
    progress.stop();

    int64_t written = 0, skipped = 0, failed = 0, not_done = 0, warned = 0;
    for (const JobOutcome& outcome : outcomes) {
        written += outcome.kind == JobOutcome::Kind::written;
        skipped += outcome.kind == JobOutcome::Kind::skipped;
        failed += outcome.kind == JobOutcome::Kind::failed;
        not_done += outcome.kind == JobOutcome::Kind::interrupted;
        // This count overlaps the others: a written file with warnings adds to both.
        warned += !outcome.warnings.empty();
    }
    const int signal_number = interrupt_signal();
    if (!settings.quiet) {
        std::string summary = program + ": " + std::to_string(count) + (count == 1 ? " file: " : " files: ") +
                              std::to_string(written) + " written, " + std::to_string(skipped) +
                              " skipped (output exists), " + std::to_string(failed) + " failed";
        if (warned > 0) summary += ", " + std::to_string(warned) + " with warnings";
        if (not_done > 0) summary += ", " + std::to_string(not_done) + " not done (interrupted)";
        if (stale > 0) summary += "; " + std::to_string(stale) + " stale temporary files removed";
        summary += "; " + megabytes_text(progress.done_bytes()) + " read in " + seconds_text(progress.elapsed());
        std::printf("%s\n", summary.c_str());
        std::fflush(stdout);
    }
    // An interrupt takes precedence over failed files in the status. Skipped files alone still
    // give 0.
    if (signal_number != 0) return 128 + signal_number;
    return failed > 0 ? 1 : 0;
}

}  // namespace sigkit_command

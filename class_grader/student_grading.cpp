// One student's grading, half by half.
#include "student_grading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "descriptor.h"
#include "escape.h"
#include "child_process.h"
#include "sandbox.h"

namespace fs = std::filesystem;

namespace {

// One half's fixed facts.
struct half_kind {
    const char* name;    // "dhcp"
    const char* grader;  // "dhcp-check"
    const char* server;  // "dhcp-server", the program in the student's folder
};
constexpr half_kind DHCP_HALF = {"dhcp", "dhcp-check", "dhcp-server"};
constexpr half_kind DNS_HALF = {"dns", "dns-check", "dns-server"};

// Takes both names from `kind`, so an early return in grade_half supplies nothing but its reason.
graded_half ungraded(const half_kind& kind, const std::string& reason)
{
    return ungraded_half(kind.name, kind.grader, reason);
}

// Gives `path` and everything beneath it to `uid` (and the gid of the same
// number); symbolic links themselves, not what they point to.
bool give_to(const fs::path& path, uid_t uid, std::string& fault)
{
    const auto give = [&](const fs::path& one) {
        if (lchown(one.c_str(), uid, static_cast<gid_t>(uid)) != 0) {
            fault = "cannot give " + one.string() + " to the student's uid: " + std::strerror(errno);
            return false;
        }
        return true;
    };
    // The path itself goes first, because the iterator below yields what lies beneath it and not
    // the path.
    if (!give(path))
        return false;
    std::error_code error;
    // symlink_status looks at a link and not at its target, so a path that is itself a link to a
    // folder counts as done here and is not walked.
    if (!fs::is_directory(fs::symlink_status(path)))
        return true;
    // A failure to open or advance turns the iterator into the end one, so the loop stops the same
    // way on an error as on completion; the test of `error` after it tells the two apart.
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (!give(it->path()))
            return false;
    if (error) {
        fault = "cannot walk " + path.string() + ": " + error.message();
        return false;
    }
    return true;
}

// Reports no failure: a file that cannot be opened gives the same empty string as an empty file,
// so callers check for the file first.
std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream whole;
    whole << file.rdbuf();
    return whole.str();
}

// The last line of a grader's output that says something.
std::string last_line(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0) {
        while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r'))
            --end;
        const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from)
            return output.substr(from, end - from);
        if (from == 0)
            break;
        end = from;
    }
    return "";
}

// Appends a heading to the log, so that each half's output is told apart.
void log_heading(bounded_text& log, const std::string& heading)
{
    // The heading goes into the same bounded text that the run's output is then collected in, so
    // it has to be written before the run starts.
    const std::string line = "--- " + heading + " ---\n";
    append_bounded(log, line.data(), line.size());
}

// Prepares the folders and the FIFO, runs the grader in the sandbox, then reads its report back
// from outside. Each failure on the way returns an ungraded half with a reason. `entry.port` must
// be set, as it is dereferenced unchecked; grade_student sees to that. `log` and `interrupted`
// belong to the student and carry over from one half to the next.
graded_half grade_half(class_context& context, const student_entry& entry, const half_kind& kind,
                       bounded_text& log, bool& interrupted)
{
    const class_options& options = context.options;
    const std::string shown_folder = escape_bytes(entry.folder);
    // grade_student has made this folder already. For the login ann, the DHCP half works in
    // ann/dhcp-work and ann/dhcp-report beneath it.
    const fs::path student_scratch = fs::path(context.scratch) / entry.login;
    const fs::path work = student_scratch / (std::string(kind.name) + "-work");
    const fs::path report = student_scratch / (std::string(kind.name) + "-report");
    const std::optional<uid_t> uid = student_uid(*entry.port);

    // A fresh copy of the folder for each half: what the first server wrote
    // does not reach the second.
    std::error_code error;
    // Folders that are not there are no error for remove_all. The copy sets `error` anew, so the
    // test after it concerns the copy alone.
    fs::remove_all(work, error);
    fs::remove_all(report, error);
    {
        // The lock's block ends right after the copy, so other students' copies wait for this one
        // but not for the grading that follows.
        const std::lock_guard<std::mutex> copying(file_copy_lock());
        // copy_symlinks keeps a link a link: its target's contents are not pulled in, and a
        // relative link between two files of the folder leads to the copied file.
        fs::copy(entry.folder_path, work, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    }
    if (error)
        return ungraded(kind, "cannot copy " + shown_folder + ": " + error.message());
    fs::create_directory(report, error);
    if (error)
        return ungraded(kind, "cannot make the report folder: " + error.message());

    struct stat program {};
    const fs::path server = work / kind.server;
    // A missing program and a folder of that name both end here with the same reason.
    if (stat(server.c_str(), &program) != 0 || !S_ISREG(program.st_mode))
        return ungraded(kind, std::string("no ") + kind.server + " in " + shown_folder);
    // One execute bit of the three is enough: mode 0644 gives 0 and is refused, 0744 gives 0100
    // and passes.
    if ((program.st_mode & 0111) == 0)
        return ungraded(kind, std::string(kind.server) + " in " + shown_folder + " is not executable");

    // The names are C strings; string_view makes this compare their characters and not their
    // pointers.
    if (std::string_view(kind.name) == DNS_HALF.name) {
        const std::lock_guard<std::mutex> copying(file_copy_lock());
        // Overwrites a mappings.bin that came with the student's folder, so the server and
        // dns-check, which is given this same name, work from the course's table.
        fs::copy_file(context.mappings, work / "mappings.bin", fs::copy_options::overwrite_existing, error);
        if (error)
            return ungraded(kind, "cannot copy the mappings file: " + error.message());
    }
    const fs::path fifo = report / LOG_FIFO;
    if (mkfifo(fifo.c_str(), 0600) != 0)
        return ungraded(kind, std::string("cannot make the log FIFO: ") + std::strerror(errno));
    std::string fault;
    // Has to follow the mappings copy and mkfifo, so that those files change owner as well: the
    // FIFO's mode is 0600, and a server under the student's uid could not open it otherwise.
    // Without a uid of its own the sandbox needs no change of owner.
    if (uid && (!give_to(work, *uid, fault) || !give_to(report, *uid, fault)))
        return ungraded(kind, fault);
    // Read and write ends both held here: a server that opens the FIFO
    // never waits for a reader, and the reader never sees its end.
    unique_fd log_reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The order of the two opens matters: a non-blocking open for writing fails with ENXIO while
    // nobody has the FIFO open for reading, whereas the reading one succeeds without a writer.
    unique_fd log_holder(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!log_reader || !log_holder)
        return ungraded(kind, std::string("cannot open the log FIFO: ") + std::strerror(errno));

    sandbox_setup setup;
    setup.bwrap = context.bwrap;
    setup.login = entry.login;
    setup.port = *entry.port;
    setup.work_outside = work.string();
    setup.report_outside = report.string();
    // Just this half's grader is listed, not the other one.
    setup.read_only = {std::string_view(kind.name) == DHCP_HALF.name ? context.dhcp_check : context.dns_check};
    setup.hidden = {context.results};
    setup.path_variable = context.path_variable;

    // A path as the grader sees it inside the sandbox. `json_path` further down is the same file
    // seen from outside, in `report`, so the two file names must stay equal.
    const std::string report_file = inside_report(setup) + "/" + kind.name + ".json";
    const std::string grader_path = std::string_view(kind.name) == DHCP_HALF.name ? context.dhcp_check : context.dns_check;
    const std::string page_file = inside_report(setup) + "/" + kind.name + ".html";
    std::vector<std::string> grader = {grader_path, "-u", entry.login, "-j", report_file, "-H", page_file};
    if (options.reply_wait)
        grader.insert(grader.end(), {"-w", *options.reply_wait});
    server_start start = server_start::serve;
    if (std::string_view(kind.name) == DHCP_HALF.name) {
        if (options.silence_wait)
            grader.insert(grader.end(), {"-s", *options.silence_wait});
        if (options.rfc_only)
            grader.push_back("-r");
    } else {
        // The table's name comes after the options; for a one-shot server, "--" and the server's
        // own command follow it.
        grader.push_back("mappings.bin");
        if (!entry.dns_stays_up) {
            // A one-shot server, started by dns-check for every query.
            start = server_start::none;
            grader.push_back("--");
            // The script does not start the server in this case, so the limits and the log have to
            // travel within the words handed to dns-check.
            const std::vector<std::string> command =
                limited_server_command(setup, options.limits, std::string("./") + kind.server);
            grader.insert(grader.end(), command.begin(), command.end());
        }
    }

    log_heading(log, std::string(kind.server) + ", graded by " + kind.grader);
    log_source source{log_reader.get(), &log};
    // The outcome is read in a fixed order: not started, stopped, timed out, and then the report.
    // A report left behind by a run that was cut short is therefore not graded.
    const process_result run =
        run_process(sandbox_command(setup, options.limits, start, std::string("./") + kind.server, grader), uid,
                    options.limits.time_seconds, &context.stop, &source);

    if (!run.started)
        return ungraded(kind, run.fault);
    if (run.stopped) {
        // Lets the caller tell an interruption from a fault in the student's work, which the
        // reason text alone would leave to string matching.
        interrupted = true;
        return ungraded(kind, "grading was interrupted");
    }
    if (run.timed_out)
        return ungraded(kind, "the grading took longer than the limit of " +
                                  std::to_string(options.limits.time_seconds) + " s (--time)");
    const fs::path json_path = report / (std::string(kind.name) + ".json");
    // The report's presence decides, not the exit status: a grader that ended with a nonzero
    // status but wrote its report is still read.
    if (!fs::is_regular_file(json_path, error)) {
        const std::string said = last_line(run.output);
        if (!said.empty())
            return ungraded(kind, escape_bytes(said));
        // A signal is shown the way shells do it: a grader killed by signal 9 is reported with
        // status 137.
        return ungraded(kind, std::string(kind.grader) + " ended with status " +
                                  std::to_string(run.exited ? run.status : 128 + run.signal) +
                                  " and wrote no report");
    }
    graded_half half;
    half.result.name = kind.name;
    half.result.grader = kind.grader;
    half.json = read_file(json_path);
    const fs::path page_path = report / (std::string(kind.name) + ".html");
    // The page is optional; without it the half still counts and `page` stays empty.
    if (fs::is_regular_file(page_path, error))
        half.page = read_file(page_path);
    // Fills the verdicts in `half.result`. On failure the half is dropped along with its JSON and
    // page, and one with just a reason takes its place.
    if (!read_grader_report(half.json, run.output, half.result, fault))
        return ungraded(kind, std::string(kind.grader) + "'s report does not read: " + fault);
    return half;
}

} // namespace

// `json` and `page` stay empty, and the reason set here is what has_reason looks for.
graded_half ungraded_half(const std::string& name, const std::string& grader, const std::string& reason)
{
    graded_half half;
    half.result.name = name;
    half.result.grader = grader;
    half.result.reason = reason;
    return half;
}

// Checks what both halves depend on first; a failure there gives each requested half the same
// reason. A half that was not requested stays an empty optional.
student_result grade_student(class_context& context, const student_entry& entry)
{
    student_result student;
    student.entry = entry;
    const class_options& options = context.options;
    const auto for_each_half = [&](auto&& grade) {
        if (options.dhcp)
            student.dhcp = grade(DHCP_HALF);
        if (options.dns)
            student.dns = grade(DNS_HALF);
    };
    if (!entry.port) {
        const std::string reason = escape_value(entry.login) + " is not in the login table";
        for_each_half([&](const half_kind& kind) { return ungraded(kind, reason); });
        return student;
    }
    std::error_code error;
    if (!fs::is_directory(entry.folder_path, error)) {
        const std::string reason = escape_bytes(entry.folder) + " is not a folder";
        for_each_half([&](const half_kind& kind) { return ungraded(kind, reason); });
        return student;
    }
    const fs::path student_scratch = fs::path(context.scratch) / entry.login;
    // A folder that already exists is no error here. One level is made, so `context.scratch`
    // itself must exist beforehand.
    fs::create_directory(student_scratch, error);
    std::string fault;
    if (const std::optional<uid_t> uid = student_uid(*entry.port); uid && !error) {
        // `error` merely marks the failure here; the text shown below is the more precise one in
        // `fault`.
        if (!give_to(student_scratch, *uid, fault))
            error = std::make_error_code(std::errc::permission_denied);
        chmod(student_scratch.c_str(), 0700);
    }
    if (error) {
        const std::string reason = fault.empty() ? "cannot make a scratch folder: " + error.message() : fault;
        for_each_half([&](const half_kind& kind) { return ungraded(kind, reason); });
        return student;
    }
    for_each_half([&](const half_kind& kind) {
        // Read before each half, so an interruption during the first keeps the second from
        // starting.
        if (context.stop.load()) {
            student.interrupted = true;
            return ungraded(kind, "grading was interrupted");
        }
        return grade_half(context, entry, kind, student.log, student.interrupted);
    });
    // The log, reports and pages are in `student` by now, so the folder can go; a failed removal
    // does not change the result.
    fs::remove_all(student_scratch, error);
    return student;
}

// A half that was not requested is an empty optional and counts for neither this nor has_failure.
bool has_reason(const student_result& student)
{
    return (student.dhcp && student.dhcp->result.reason) || (student.dns && student.dns->result.reason);
}

bool has_failure(const student_result& student)
{
    return (student.dhcp && student.dhcp->result.failed > 0) || (student.dns && student.dns->result.failed > 0);
}

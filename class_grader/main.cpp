// grade-class: grades a whole class, each student's DHCP and DNS servers in
// a sandbox of that student's own, several students at once, and writes the
// gradebook.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "class_file.h"
#include "class_page.h"
#include "command_line.h"
#include "escape.h"
#include "grader_programs.h"
#include "gradebook.h"
#include "progress.h"
#include "sandbox.h"
#include "student_grading.h"

namespace fs = std::filesystem;

namespace {

// Set by SIGINT, SIGTERM and SIGHUP: every sandbox is ended, and grading stops.
std::atomic<bool> interrupted{false};
std::atomic<int> interrupt_signal{0};
// A signal handler may use atomics only where they are lock-free: with a lock inside, it could
// wait for ever on the very thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void note_interrupt(int number)
{
    // The number is stored before the flag, so a thread that sees the flag also finds a number. A
    // later signal replaces the number.
    interrupt_signal.store(number);
    interrupted.store(true);
}

void catch_interrupts()
{
    // The empty braces zero the flags as well. SA_RESTART is therefore not set, and a blocking
    // call that a signal breaks into may return early with EINTR.
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    // Writing to a pipe whose reader has gone then returns an error instead of ending the whole
    // program in the middle of a class.
    signal(SIGPIPE, SIG_IGN);
}

// The processors this process may run on, as nproc counts them.
std::size_t processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts only the processors allowed to this process: bound to 2 of 16, it gives 2. The
    // fallback below may return 0 when the number is unknown, which main raises to 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

int refuse(const std::string& line)
{
    std::fprintf(stderr, "grade-class: %s\n", line.c_str());
    // Returns main's exit status for a refusal, so that a caller can print and leave in one
    // statement.
    return 2;
}

// The scratch folder for the students' copies, in TMPDIR (else /tmp):
// searchable by the students' uids, each student's own folder in it closed
// to the others.
std::optional<std::string> make_scratch(std::string& fault)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/grade-class.XXXXXX";
    // mkdtemp writes the chosen name over the X's in the string itself, so from here on `pattern`
    // is the folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        fault = "cannot make a scratch folder in " + escape_bytes(pattern) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // mkdtemp makes the folder with mode 0700, which would keep the students' uids from reaching
    // their own folders beneath it. With 0711 they can pass through but not list it.
    chmod(pattern.c_str(), 0711);
    return pattern;
}

// Whether a sandbox can be made here, tried once before anyone is graded.
bool sandbox_works(const class_context& context, const std::vector<student_entry>& students, std::string& reason)
{
    // Used when no student in the class has a port; otherwise the first port found is taken, so
    // the trial runs under a uid that a student will have.
    std::uint16_t port = 4000;
    for (const student_entry& student : students)
        if (student.port) {
            port = *student.port;
            break;
        }
    const fs::path trial = fs::path(context.scratch) / "trial";
    std::error_code error;
    fs::create_directories(trial / "work", error);
    fs::create_directories(trial / "report", error);
    // There is a uid only when running as root. Without one the folders keep their owner and the
    // loop below is skipped.
    const std::optional<uid_t> uid = student_uid(port);
    if (uid)
        for (const fs::path& path : {trial, trial / "work", trial / "report"})
            if (lchown(path.c_str(), *uid, static_cast<gid_t>(*uid)) != 0) {
                reason = "cannot give the trial folder to a student's uid: " + std::string(std::strerror(errno));
                // The trial folder may stay behind here; main removes the whole scratch folder
                // when this function returns false.
                return false;
            }
    sandbox_setup setup;
    setup.bwrap = context.bwrap;
    setup.login = "trial";
    setup.port = port;
    setup.work_outside = (trial / "work").string();
    setup.report_outside = (trial / "report").string();
    setup.path_variable = context.path_variable;
    const bool works = try_sandbox(setup, uid, reason);
    // Runs whether or not the trial worked, and its own errors do not change the answer.
    fs::remove_all(trial, error);
    return works;
}

} // namespace

// Whatever can refuse the run is checked before the first student is graded: options, class file,
// mappings, graders, bwrap, a trial sandbox, the results folder. Then the workers grade, and the
// gradebook is written once they have all ended. The exit status is 0 when all were graded, 1 when
// some were not, 2 for a refusal or a failed write, and 128 plus the signal after an interrupt.
int main(int argc, char** argv)
{
    class_context context;
    class_options& options = context.options;
    if (!get_class_args(argc, argv, options)) {
        print_class_usage(stderr);
        return 2;
    }
    if (options.help) {
        print_class_usage(stdout);
        return 0;
    }
    std::vector<student_entry> students;
    if (!read_class_file(options.class_file, students))
        return 2;

    std::error_code error;
    if (options.dns) {
        // access alone would also accept a folder, so the file type is tested as well.
        if (!fs::is_regular_file(options.mappings, error) || access(options.mappings.c_str(), R_OK) != 0)
            return refuse("cannot read the mappings file " + escape_bytes(options.mappings) +
                          ": the DNS half loads the course's table (-m FILE names it)");
        // Made absolute because a sandbox starts in a folder of its own, where a relative name
        // would lead elsewhere.
        context.mappings = fs::absolute(options.mappings).string();
    }
    if (options.dhcp) {
        const auto found = find_grader("dhcp-check", "dhcp_checker");
        if (!found)
            return refuse("cannot find dhcp-check beside grade-class or on PATH");
        context.dhcp_check = *found;
    }
    if (options.dns) {
        const auto found = find_grader("dns-check", "dns_checker");
        if (!found)
            return refuse("cannot find dns-check beside grade-class or on PATH");
        context.dns_check = *found;
    }
    const auto bwrap = find_bwrap();
    if (!bwrap)
        return refuse("cannot make a sandbox: bwrap (the package bubblewrap) is not installed; no student was graded");
    context.bwrap = *bwrap;
    const char* path = std::getenv("PATH");
    context.path_variable = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";

    std::string fault;
    const auto scratch = make_scratch(fault);
    if (!scratch)
        return refuse(fault);
    context.scratch = *scratch;
    if (!sandbox_works(context, students, fault)) {
        // From make_scratch on, each way out has to remove the scratch folder itself.
        fs::remove_all(context.scratch, error);
        return refuse("cannot make a sandbox with bubblewrap: " + escape_bytes(fault) + "; no student was graded");
    }
    fs::create_directories(options.results, error);
    if (error || !fs::is_directory(options.results)) {
        fs::remove_all(context.scratch, error);
        return refuse("cannot make the results folder " + escape_bytes(options.results) + ": " + error.message());
    }
    context.results = fs::absolute(options.results).lexically_normal().string();
    // A path given as "marks/" keeps its slash through lexically_normal, so it is cut here. The
    // size test leaves the root folder "/" as it is.
    if (context.results.size() > 1 && context.results.back() == '/')
        context.results.pop_back();

    // From here a signal only sets flags instead of ending the process, so that the workers can
    // stop, the scratch folder be removed and the gradebook still be written.
    catch_interrupts();
    // A job count of 0 means one worker for each processor.
    std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : processors();
    if (jobs == 0)
        jobs = 1;
    // More workers than students would start only to find nothing left.
    jobs = std::min(jobs, students.size());

    // Sized for the whole class before any worker starts. The vector never moves, and each worker
    // writes only the slot of its own index, so no lock is needed.
    std::vector<student_result> results(students.size());
    // One byte a student: the workers set their own students' alone.
    std::vector<unsigned char> finished(students.size(), 0);
    class_progress progress;
    progress.total = students.size();
    progress.terminal = isatty(STDERR_FILENO) == 1;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> write_failed{false};
    const auto work = [&] {
        for (;;) {
            // Each worker looks at the interrupt itself, so it takes no new student in the moment
            // before the watcher next wakes.
            if (interrupted.load())
                context.stop.store(true);
            // fetch_add hands each index to exactly one worker. The counter runs past the end,
            // once for each worker that finds no more work.
            const std::size_t index = next.fetch_add(1);
            if (index >= students.size() || context.stop.load())
                return;
            results[index] = grade_student(context, students[index]);
            // Leaves `finished` at 0, so that main later replaces this partial result with an
            // interrupted one.
            if (results[index].interrupted)
                return;
            // A failed write does not stop the class; it is remembered and makes the exit status
            // 2.
            if (!write_student_files(context.results, results[index]))
                write_failed.store(true);
            // A whole byte for each student matters here: vector<bool> packs several into one, and
            // workers setting neighbours would then race.
            finished[index] = 1;
            report_student(progress, results[index]);
        }
    };
    // The stop flag follows the interrupt from a thread of its own, so that
    // every sandbox running ends at once.
    std::atomic<bool> all_done{false};
    std::thread watcher([&] {
        while (!all_done.load()) {
            if (interrupted.load())
                context.stop.store(true);
            // An interrupt reaches the stop flag after about 20 ms at most, while the thread costs
            // next to nothing between looks.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < jobs; ++i)
        workers.emplace_back(work);
    // Once all are joined, main sees everything the workers wrote and may read `results` and
    // `finished` without atomics.
    for (std::thread& worker : workers)
        worker.join();
    // Set only after the workers are joined, since the watcher is what stops those still grading,
    // and before its own join, which would otherwise never return.
    all_done.store(true);
    watcher.join();
    finish_progress(progress);
    fs::remove_all(context.scratch, error);

    std::size_t graded = 0;
    bool some_not_graded = false;
    for (std::size_t i = 0; i < students.size(); ++i) {
        if (!finished[i]) {
            // Drops whatever an interrupted grading left in the slot. The entry is put back so
            // that the student still has a row in the gradebook.
            results[i] = student_result{};
            results[i].entry = students[i];
            if (options.dhcp)
                results[i].dhcp = ungraded_half("dhcp", "dhcp-check", "grading was interrupted");
            if (options.dns)
                results[i].dns = ungraded_half("dns", "dns-check", "grading was interrupted");
        } else {
            ++graded;
        }
        some_not_graded = some_not_graded || has_reason(results[i]);
    }
    // Also runs after an interrupt, so finished work is kept. The class page is tried only when
    // the gradebook itself was written.
    const bool written = write_gradebook(context.results, results, options) &&
                         write_class_page(context.results, results, options) && !write_failed.load();
    // Tested before `written`, so an interrupted run reports the signal even when a file could not
    // be written.
    if (context.stop.load()) {
        std::fprintf(stderr, "grade-class: interrupted: %zu of %zu students graded, every sandbox ended\n", graded,
                     students.size());
        const int number = interrupt_signal.load();
        // Follows the shell's custom: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
        return 128 + (number ? number : SIGINT);
    }
    if (!written)
        return 2;
    return some_not_graded ? 1 : 0;
}

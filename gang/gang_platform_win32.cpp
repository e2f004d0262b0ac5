// Windows: slots are serial numbers or COM ports, children
// are started with CreateProcess and their pipes polled with PeekNamedPipe.
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gang/gang_platform.h"
#include "gang/gang_slots.h"

namespace {

constexpr int kPollStepMs = 10;
constexpr int kStopRequest = 2;  // reported like SIGINT

std::atomic<int> stopRequests{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  ++stopRequests;
  return TRUE;
}

HANDLE AsHandle(long long value) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value)); }
long long AsNumber(HANDLE handle) { return static_cast<long long>(reinterpret_cast<intptr_t>(handle)); }

// One argument as the C runtime's parser reads it back.
std::string Quoted(const std::string &word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(2 * slashes, '\\');
  out.push_back('"');
  return out;
}

// Every slot's process is in this job: when the gang's last handle to it
// goes, with the gang however it ended, the system ends them too.
HANDLE SlotJob() {
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    SetHandleInformation(made, HANDLE_FLAG_INHERIT, 0);
    return made;
  }();
  return job;
}

}  // namespace

std::string FindTool(const char *argv0) {
  (void)argv0;
  const char *chosen = std::getenv("HEXFLASH_TOOL");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return "hexflash.exe";
  std::string self(path, n);
  return self.substr(0, self.find_last_of("\\/") + 1) + "hexflash.exe";
}

bool ToolRunnable(const std::string &tool, std::string *why) {
  if (tool.find_first_of("\\/") == std::string::npos) return true;  // searched for
  const DWORD attributes = GetFileAttributesA(tool.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *why = std::strerror(ENOENT);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *why = "is a folder, not a program";
    return false;
  }
  return true;
}

bool MakeOutFolder(const std::string &dir, bool mayExist, std::string *why) {
  if (_mkdir(dir.c_str()) == 0) return true;
  const int error = errno;
  *why = std::strerror(error);
  if (!mayExist || error != EEXIST) {
    errno = error;
    return false;
  }
  const DWORD attributes = GetFileAttributesA(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *why = "exists and is not a folder";
    errno = EEXIST;
    return false;
  }
  WIN32_FIND_DATAA entry;
  HANDLE listing = FindFirstFileA((dir + "\\*").c_str(), &entry);
  bool empty = true;
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      empty = std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0;
    } while (empty && FindNextFileA(listing, &entry));
    FindClose(listing);
  }
  if (!empty) {
    *why = "exists and is not empty";
    errno = EEXIST;
    return false;
  }
  return true;
}

// Windows has no per-process descriptor limit a gang could reach.
void RaiseFileLimit() {}
int FreeDescriptors() { return 1000000; }

// A console that cannot take the redraw's escape sequences gets event lines.
bool StdoutIsTerminal() {
  if (!_isatty(1)) return false;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(out, &mode) &&
         SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StdinIsTerminal() {
  DWORD mode = 0;
  return _isatty(0) && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

int WaitForAnswer(std::string *line) {
  line->clear();
  char buffer[256];
  // Ctrl-C ends the console's read with nothing; the handler has counted it.
  if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) {
    Sleep(50);
    return TakeStopRequest() != 0 ? -1 : 0;
  }
  if (TakeStopRequest() != 0) return -1;
  *line = buffer;
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return 1;
}

void DiscardTypedAhead() {
  if (StdinIsTerminal()) FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

namespace {

// The file's own name, its links resolved, so every name of it meets one
// lock file; the name as given when the system cannot say.
std::string FinalName(const std::string &path) {
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  char name[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleA(file, name, sizeof name, FILE_NAME_NORMALIZED);
  CloseHandle(file);
  return n > 0 && n < sizeof name ? std::string(name, n) : path;
}

}  // namespace

long long LockFile(const std::string &path, int ms, std::string *why) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = path + ": cannot be opened (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  for (int waited = 0;; waited += 20) {
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return reinterpret_cast<long long>(file);
    }
    if (waited >= ms) break;
    Sleep(20);
  }
  *why = path + ": still locked by another run after " + std::to_string(ms / 1000) + " s";
  CloseHandle(file);
  return -1;
}

// A lock here bars reading the locked bytes, even to this process: the lock
// is on FILE.lock beside the file its links lead to.
long long LockFileItself(const std::string &path, int ms, std::string *why) {
  return LockFile(FinalName(path) + ".lock", ms, why);
}

void UnlockFile(long long lock) {
  if (lock != -1) CloseHandle(reinterpret_cast<HANDLE>(lock));  // the lock goes with the handle
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

int watchedColumns = 0;

}  // namespace

// The console sends no signal: its width is compared at every redraw.
void WatchTerminalSize() { watchedColumns = TerminalColumns(); }

bool TakeTerminalResize() {
  const int now = TerminalColumns();
  if (now == watchedColumns) return false;
  watchedColumns = now;
  return true;
}

// SIGPIPE does not exist here: a closed pipe already fails the write.
bool CatchStopRequests() { return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }

int TakeStopRequest() {
  if (stopRequests.load() == 0) return 0;
  --stopRequests;
  return kStopRequest;
}

std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  char *all = GetEnvironmentStringsA();
  for (const char *e = all; e != nullptr && *e != '\0'; e += std::strlen(e) + 1) env.push_back(e);
  if (all != nullptr) FreeEnvironmentStringsA(all);
  return env;
}

bool EnvironmentEntryIs(const std::string &entry, const char *name) {
  const size_t n = std::strlen(name);
  return entry.size() > n && _strnicmp(entry.c_str(), name, n) == 0 && entry[n] == '=';
}

bool StartSlot(const std::string &tool, const std::vector<std::string> &args,
               const std::vector<std::string> &environment, SlotChild *child) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  std::string command = Quoted(tool);
  for (const std::string &arg : args) command += " " + Quoted(arg);
  // The NUL-separated block CreateProcess takes.
  std::string block;
  for (const std::string &entry : environment) block.append(entry).push_back('\0');
  block.push_back('\0');
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  // The same console: a Ctrl-C there reaches every hexflash too. Suspended
  // until it is in the job, so not one instruction runs outside it.
  const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, &block[0], nullptr, &startup,
                                      &process);
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(readEnd);
    errno = ENOENT;
    return false;
  }
  if (SlotJob() != nullptr) AssignProcessToJobObject(SlotJob(), process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  child->process = AsNumber(process.hProcess);
  child->output = AsNumber(readEnd);
  return true;
}

void WaitForOutput(const std::vector<const SlotChild *> &children, int ms) {
  for (int waited = 0; waited < ms; waited += kPollStepMs) {
    if (stopRequests.load() != 0) return;
    for (const SlotChild *child : children) {
      DWORD ready = 0;
      if (!PeekNamedPipe(AsHandle(child->output), nullptr, 0, nullptr, &ready, nullptr) ||
          ready > 0) {
        return;  // output, or its end
      }
    }
    Sleep(kPollStepMs);
  }
}

long ReadAvailable(const SlotChild &child, char *buffer, size_t size) {
  DWORD ready = 0;
  if (!PeekNamedPipe(AsHandle(child.output), nullptr, 0, nullptr, &ready, nullptr)) return -1;
  if (ready == 0) return 0;
  DWORD got = 0;
  const DWORD want = ready < size ? ready : static_cast<DWORD>(size);
  if (!ReadFile(AsHandle(child.output), buffer, want, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

bool EndSlot(SlotChild *child, int *status, std::string *how) {
  (void)how;
  CloseHandle(AsHandle(child->output));
  child->output = -1;
  HANDLE process = AsHandle(child->process);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  child->process = -1;
  *status = static_cast<int>(code);
  return true;
}

// A console's Ctrl-C has reached every hexflash already; what is left after
// the grace time is ended here.
void StopSlot(const SlotChild &child, int request) {
  if (request == 0 && child.process != -1) TerminateProcess(AsHandle(child.process), 1);
}

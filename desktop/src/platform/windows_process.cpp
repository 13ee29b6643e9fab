#include "windows_process.hpp"

#include <windows.h>

#include <memory>
#include <thread>

#include "kelto/command_line.hpp"
#include "kelto/wide.hpp"

namespace dovrenna::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

void drain(HANDLE pipe) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) != FALSE && read != 0) {
    }
}

// A pipe whose write end the child inherits and whose read end stays ours alone.
bool make_output_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (CreatePipe(&read, &write, &inheritable, 0) == FALSE) {
        return false;
    }
    read_end.reset(read);
    write_end.reset(write);
    return SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

}  // namespace

void run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring command_line =
        kelto::to_wide(kelto::join_windows_command_line(kelto::from_wide(program.native()), arguments));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
    Handle out_read;
    Handle out_write;
    Handle err_read;
    Handle err_write;
    if (null_input.get() == INVALID_HANDLE_VALUE || !make_output_pipe(out_read, out_write) ||
        !make_output_pipe(err_read, err_write)) {
        return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == FALSE) {
        return;
    }
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    // Our copies of the child's ends go, so that the reads below end when the child ends.
    out_write.reset();
    err_write.reset();
    null_input.reset();
    // Standard-error reader: drains the second pipe while this thread drains the first, so that a
    // child filling one pipe cannot block forever; joined below.
    std::thread error_reader([pipe = err_read.get()] { drain(pipe); });
    drain(out_read.get());
    error_reader.join();
    WaitForSingleObject(process_handle.get(), INFINITE);
}

bool start_detached(const std::filesystem::path& program, const std::string& command_line) {
    std::wstring line = kelto::to_wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process) == FALSE) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace dovrenna::platform

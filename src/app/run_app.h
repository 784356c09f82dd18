// The program's start-up: the entry routine, run_app and the one menu-event listener.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/shell.h"

namespace stashwell::app {

// The context thread: a name that says what it does, and an 8 MiB stack whatever the
// main thread has. Linux shows at most 15 bytes of a thread's name; the whole name is
// kept for the failure report.
inline constexpr std::string_view CONTEXT_THREAD_NAME = "generating application context";
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8'388'608;

// The fatal start-up messages.
inline constexpr std::string_view THREAD_FAILURE_MESSAGE = "unable to create thread with 8MiB stack";
inline constexpr std::string_view CONTEXT_FAILURE_MESSAGE = "the generated application context failed during creation";
inline constexpr std::string_view BUILD_FAILURE_MESSAGE = "error while running the application";

// Takes the event and drops it: the program has no menu.
void ignore_menu_event(const shell::ShellHandle& handle, shell::MenuItemEvent event);

// Configures the shell, builds the context on its own thread, builds the application
// and runs it. Never returns: the process ends in the event loop or in a fatal stop.
[[noreturn]] void run_app();

// The program's entry: run_app and nothing else.
[[noreturn]] void app_entry();

}  // namespace stashwell::app

# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64). Used for the Windows tests, which run under Wine:
#   cmake -S tests/windows -B build/windows/cross -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Programs are linked statically, so they need no MinGW runtime DLLs beside
# them, neither under Wine nor on a Windows machine they are copied to.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PW_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "MinGW-w64 tool prefix")
# The POSIX thread model: with GCC 12 only it has std::thread, std::mutex and
# std::condition_variable, which GoogleTest and the program's worker threads
# use (the win32 model, Debian's default alternative, lacks them). Its
# winpthreads runtime is linked statically like the rest.
set(PW_MINGW_THREADS posix CACHE STRING "MinGW-w64 compiler flavour: posix or win32")
set(CMAKE_C_COMPILER ${PW_MINGW_PREFIX}-gcc-${PW_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${PW_MINGW_PREFIX}-g++-${PW_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${PW_MINGW_PREFIX}-windres)

# Headers and libraries of the target only; programs (the build tools) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The printing library's source files, named here once for the two builds
# that compile them: printing/CMakeLists.txt (the program, on every
# platform) and tests/windows/CMakeLists.txt (the Windows code cross-built
# with MinGW-w64 and run under Wine, where there is no MuPDF). A file added
# to printing/ goes in one of these lists.
get_filename_component(_pw_printing_dir ${CMAKE_CURRENT_LIST_DIR}/../printing ABSOLUTE)

# Neither MuPDF nor a print system: the device side of a print job and what
# it stands on. The Windows tests build all of these.
set(PW_PRINTING_PORTABLE_SOURCES
  backend.cpp
  device_job.cpp
  printers.cpp
  quality.cpp
  sheet_plan.cpp
  sheet_raster.cpp)
# Rendering the PDF's pages for the job: needs MuPDF.
set(PW_PRINTING_MUPDF_SOURCES
  print_job.cpp)
# The print-system backends: the spooler and GDI on Windows, CUPS elsewhere.
set(PW_PRINTING_WIN32_SOURCES
  win32_backend.cpp)
set(PW_PRINTING_CUPS_SOURCES
  cups_backend.cpp)

foreach(_pw_list PORTABLE MUPDF WIN32 CUPS)
  list(TRANSFORM PW_PRINTING_${_pw_list}_SOURCES PREPEND ${_pw_printing_dir}/)
endforeach()
unset(_pw_list)
unset(_pw_printing_dir)

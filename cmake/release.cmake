# What a release is made of: the version both programs print. Included from
# the top-level CMakeLists.txt once the targets exist. The data files live in
# packaging/.

set(PW_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The version: one generated header, read by core/version.cpp only, so a new
# version recompiles one file.
configure_file(${PW_PACKAGING_DIR}/pw_version_config.h.in ${PROJECT_BINARY_DIR}/generated/pw_version_config.h @ONLY)
target_include_directories(pw_core PRIVATE ${PROJECT_BINARY_DIR}/generated)

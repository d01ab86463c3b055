# Libraries from Debian's packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
# Each module that another program loads has a logger registry of its own: spdlog's compiled
# part as a static library with hidden symbols, linked into the module instead of libspdlog.
add_library(qm_module_spdlog STATIC ${PROJECT_SOURCE_DIR}/cmake/sources/ModuleSpdlog.cpp)
target_compile_definitions(qm_module_spdlog PUBLIC SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL)
target_include_directories(qm_module_spdlog PUBLIC $<TARGET_PROPERTY:spdlog::spdlog,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(qm_module_spdlog PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -fno-gnu-unique)
target_link_libraries(qm_module_spdlog PUBLIC fmt::fmt Threads::Threads)
find_package(GTest REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Network Svg)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)

# Header-only: standalone asio and websocketpp.
add_library(qm_asio INTERFACE)
target_compile_definitions(qm_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(qm_asio INTERFACE Threads::Threads)

add_library(qm_websocketpp INTERFACE)
target_compile_definitions(qm_websocketpp INTERFACE _WEBSOCKETPP_CPP11_STL_)
target_link_libraries(qm_websocketpp INTERFACE qm_asio OpenSSL::SSL OpenSSL::Crypto)
# websocketpp still uses the I/O service names that ASIO_NO_DEPRECATED removes.
target_compile_options(qm_websocketpp INTERFACE -UASIO_NO_DEPRECATED)

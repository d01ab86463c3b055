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

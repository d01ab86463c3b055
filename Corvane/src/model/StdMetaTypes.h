// Library types that travel in queued signals, declared once for the whole program.
#pragma once

#include <string>

#include <QMetaType>
#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::wstring)
Q_DECLARE_METATYPE(nlohmann::json)

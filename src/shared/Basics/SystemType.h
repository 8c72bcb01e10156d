// The system types an installation names in its settings and datagrams, and the library folder of each.
#pragma once

#include <QString>
#include <cstdint>

inline constexpr uint32_t kSystemTypeKH = 0x4B482020;
inline constexpr uint32_t kSystemTypeAH = 0x41482020;
inline constexpr uint32_t kSystemTypeDC = 0x44432020;
inline constexpr uint32_t kSystemTypePersonal = 0x50657273;

// "KH", "AH", "DC", "Personal", or "Unknown System".
QString SystemDirNameForType(uint32_t systemType);

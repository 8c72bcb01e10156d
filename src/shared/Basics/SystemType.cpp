/*
 * Turns a system type code into its library folder name by exact match; any other value falls to
 * the default name.
 */
#include "SystemType.h"

QString SystemDirNameForType(uint32_t systemType)
{
    switch (systemType) {
    case kSystemTypeKH:
        return QStringLiteral("KH");
    case kSystemTypeAH:
        return QStringLiteral("AH");
    case kSystemTypeDC:
        return QStringLiteral("DC");
    case kSystemTypePersonal:
        return QStringLiteral("Personal");
    default:
        return QStringLiteral("Unknown System");
    }
}

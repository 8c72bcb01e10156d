// The installation's identity towards the distribution server: the primary network interface's MAC address.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct MACInterfaceInfo
{
    QString name;
    QByteArray hardwareAddress; // 6 bytes, or empty
    bool loopback = false;
};

class MACAddress
{
public:
    // The deployment's identity/macAddress when set, else the primary interface's 6 bytes (searched once and
    // cached after the first success), or null (logged once) when no interface has one.
    static QByteArray primaryAddress();
    // "0A:1B:2C:3D:4E:5F"; null when there is no primary address.
    static QString primaryAddressString();
    // "0A1B2C3D4E5F"; null when there is no primary address.
    static QString primaryAddressHexString();
    // The colon form of a 6-byte address; null for any other length.
    static QString stringFromAddress(const QByteArray &address);
    static QString hexStringFromAddress(const QByteArray &address);
    // The 6 bytes of a colon-form text (either case), or null.
    static QByteArray addressFromString(const QString &text);
    // Every non-loopback interface's non-zero 6-byte address, in the system's order.
    static QList<QByteArray> addresses();

    // The rule for the primary interface: the interface of the IPv4 default route (lowest metric) in the
    // /proc/net/route text, else the first non-loopback interface with a non-zero address.
    static QByteArray choosePrimary(const QByteArray &routeTable, const QList<MACInterfaceInfo> &interfaces);
    static QString defaultRouteInterface(const QByteArray &routeTable);
    // This machine's interfaces.
    static QList<MACInterfaceInfo> systemInterfaces();
    // How many times the system has been searched in this process.
    static int systemSearchCount();
};

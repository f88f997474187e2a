#pragma once

#include "engine/EngineStatus.h"
#include "engine/StatusEquality.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

// The Devices and Services of the panel as one flat list: section headers, the lines of empty
// sections, Device rows, Service rows and the "Show All" rows under cut lists. One list, so that
// one view creates only the rows in sight, even for a Network of thousands of Devices.
//
// Every row has a stable key ("device:{Device id}", "header:services", ...). A new status is
// applied as the smallest change the view can follow: rows whose key stays keep their place in
// the model (and their delegate in the view), moved rows are moved, and only rows whose shown
// values changed report `dataChanged`. A refresh that changes nothing emits nothing. A Device
// going on- or offline moves just its row and those of the Services at its address; the other
// rows are not made again (see NetworkRowsInPlace.cpp).
class NetworkRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's view model owns the rows")

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "header", "empty", "device", "service", "showAll"
        KeyRole,                     // unique and stable while the row stays
        TitleRole,                   // header title, empty text, "Show All" text, or the name
        DetailRole,                  // a header's detail
        AddressRole,
        OsRole,
        OnlineRole,
        ConnectionRole,              // "direct", "relayed" or ""
        OpenUrlRole,                 // what a Service row opens; "" when it has nothing to open
        OfflineRole,                 // a Service hosted at an offline Device's address
        CopiedRole,                  // the row shows "Copied"
        CopyKeyRole,                 // "d:{address}", "s:{name}", "" for rows that copy nothing
    };
    Q_ENUM(Role)

    enum class Kind : quint8 { header, empty, device, service, showAll };

    // Lists with a console show at most this many rows each, then a "Show All" row.
    static constexpr int cutLength = 5;

    explicit NetworkRows(QObject *parent = nullptr);
    ~NetworkRows() override;

    // The lists of this status; none gives no rows. With a console, lists of 6 or more are cut
    // at 5; without one (a partner's Network) every row is listed.
    void setStatus(const std::optional<EngineStatus> &status, bool hasConsole);
    // The same, for a status known to differ from the one the rows show only where `since` says
    // (as the model found when it compared them): the entries it does not name are not read again.
    void updateStatus(const std::optional<EngineStatus> &status, bool hasConsole,
                      const StatusEquality::Differences &since);
    // The row whose copy key this is shows "Copied"; only rows whose flag flips change.
    void setCopied(const std::optional<QString> &copyKey);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString kindName(Kind kind);

private:
    struct Row
    {
        Kind kind = Kind::header;
        // Unique among the rows of its kind: a Device's or Service's id, with a suffix for a
        // repeated one; "devices" or "services" for the other kinds.
        QString id;
        QString title;
        QString detail;
        QString address;
        QString os;
        QString dnsName; // a Service's, from which its open address is made
        std::optional<EngineStatus::Connection> connection;
        bool online = false;
        bool hasUrl = false; // a Service that can be opened in a browser
        bool offline = false;
        bool copied = false;
        // A Service's open address, made when first asked for: making it parses a URL, too
        // dear to do for every row of a long list on every refresh.
        mutable std::optional<QString> openUrl;

        bool sameIdentity(const Row &other) const { return kind == other.kind && id == other.id; }
        QString key() const;
        QString copyKey() const;
        const QString &openUrlText() const;
        bool matchesCopyKey(QStringView copyKey) const;
    };

    // What decides where the row of a Device or Service goes (see refreshInPlace).
    struct Place
    {
        QString id;
        QString address;
        // Listed after the others of its list: an offline Device, or a Service hosted at an
        // offline Device's address.
        bool last = false;
    };
    // A list of the status (its Devices or its Services) as the rows show it.
    struct Listing
    {
        std::vector<Place> places;    // one per entry of the list
        std::vector<qsizetype> rowOf; // the row of each entry; -1: cut
        qsizetype notLast = 0;        // how many entries are not listed last
    };
    // The rows of a status and how its lists are listed.
    struct Layout
    {
        std::vector<Row> rows;
        Listing devices;
        Listing services;
        QHash<QString, int> offlineAt; // how many offline Devices have each address
        bool cut = false;              // a list is cut
        bool repeatedIds = false;      // some row's id has a suffix
    };
    static Place placeOf(const EngineStatus::Device &device);
    // Whether a row shows what it would show for this Device or Service (its identity aside).
    static bool rowShows(const Row &row, const EngineStatus::Device &device);
    static bool rowShows(const Row &row, const EngineStatus::Service &service);

    static Row devicesHeader(qsizetype online, qsizetype count);
    Row deviceRow(const EngineStatus::Device &device, QString id) const;
    Row serviceRow(const EngineStatus::Service &service, QString id, bool offline) const;
    Layout layoutOf(const EngineStatus &status, bool hasConsole) const;
    // Applies a status whose Devices and Services keep their ids (and Services their addresses)
    // and are few to move; false (nothing done) otherwise. `known`, when given, names the only
    // entries that may differ.
    bool refreshInPlace(const EngineStatus &status, const StatusEquality::Differences *known);
    // The Services at the addresses whose first offline Device came or last one went when these
    // Devices go on- or offline; these change the group they are listed in.
    std::vector<qsizetype> servicesRegrouped(const EngineStatus &status, const std::vector<qsizetype> &devices) const;
    // Lists an entry in the other group of its list (`start`: the row of its list's first
    // entry), moving just its row.
    void regroup(Listing &list, qsizetype entry, qsizetype start);
    // Brings the rows to `next` with removes, moves and inserts, then value changes.
    void apply(std::vector<Row> next);
    void restructure(qsizetype prefix, qsizetype oldEnd, const std::vector<Row> &next, qsizetype newEnd);
    void updateValues(std::vector<Row> &next);
    // The roles (a bit per role from KindRole on) whose values differ; carries over what `row`
    // can reuse of `old`.
    static quint32 differences(Row &old, Row &row);
    // `old` becomes `row`; returns what differed.
    static quint32 replace(Row &old, Row &row);
    static QList<int> rolesOf(quint32 mask);

    std::vector<Row> m_rows;
    std::optional<QString> m_copied;
    // Whether the rows show a status, and how they list its Devices and Services. The status
    // itself is not kept: its holder updates it in place.
    bool m_showsStatus = false;
    bool m_hasConsole = false;
    Listing m_devices;
    Listing m_services;
    QHash<QString, int> m_offlineAt;
    // Rows can move one at a time when a Device goes on- or offline: no list is cut (that would
    // change which entries are listed) and no id has a suffix (which goes by listing order).
    bool m_movable = false;
    // Each Service's address's hash, to find the Services at an address without reading them.
    std::vector<size_t> m_serviceAddressHashes;
};

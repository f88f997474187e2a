#pragma once

#include "engine/EngineStatus.h"
#include "engine/StatusEquality.h"

#include <QAbstractListModel>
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
// values changed report `dataChanged`. A refresh that changes nothing emits nothing.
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
        bool online = false; // a Device's
    };
    static Place placeOf(const EngineStatus::Device &device);
    static Place placeOf(const EngineStatus::Service &service);
    // Whether a row shows what it would show for this Device or Service (its identity aside).
    static bool rowShows(const Row &row, const EngineStatus::Device &device);
    static bool rowShows(const Row &row, const EngineStatus::Service &service);

    Row deviceRow(const EngineStatus::Device &device, QString id) const;
    Row serviceRow(const EngineStatus::Service &service, QString id, bool offline) const;
    // The rows of a status, and where each Device and Service went (-1: cut).
    std::vector<Row> rowsFor(const EngineStatus &status, bool hasConsole, std::vector<qsizetype> &rowOfDevice,
                             std::vector<qsizetype> &rowOfService) const;
    // Applies a status whose rows stay where they are; false (nothing done) when they do not.
    // `known`, when given, names the only entries that may differ.
    bool refreshInPlace(const EngineStatus &status, const StatusEquality::Differences *known);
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
    // Whether the rows show a status, what placed each of its Devices and Services, and where
    // each is listed. The status itself is not kept: its holder updates it in place.
    bool m_showsStatus = false;
    std::vector<Place> m_devicePlaces;
    std::vector<Place> m_servicePlaces;
    bool m_hasConsole = false;
    std::vector<qsizetype> m_rowOfDevice;
    std::vector<qsizetype> m_rowOfService;
};

import QtQuick
import QtQuick.Controls
import Brellow.Ui

// The Devices and Services of the Network: one list view over the panel's rows, so that only
// the rows in sight exist. With a console the lists are cut at five rows each and the view
// takes its full height; a partner's Network lists every row and scrolls past 360 points.
Item {
    id: lists

    required property PanelListsSection sectionModel

    // The most a scrolling list takes before it scrolls.
    readonly property real scrollLimit: 360

    implicitWidth: 320
    implicitHeight: view.height + 4

    ListView {
        id: view
        objectName: "rowsView"
        width: lists.width
        height: lists.sectionModel.listsScroll ? Math.min(contentHeight, lists.scrollLimit) : contentHeight
        model: lists.sectionModel.rows
        interactive: lists.sectionModel.listsScroll && contentHeight > lists.scrollLimit
        boundsBehavior: Flickable.StopAtBounds
        clip: lists.sectionModel.listsScroll
        // A status refresh keeps the rows' places; nothing moves under the pointer.
        reuseItems: true

        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            policy: view.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Loader {
            id: row

            required property string kind
            required property string title
            required property string detail
            required property string address
            required property string os
            required property bool online
            required property string connection
            required property string openUrl
            required property bool offline
            required property bool copied

            width: ListView.view.width
            sourceComponent: kind === "header" ? header
                           : kind === "empty" ? empty
                           : kind === "device" ? device
                           : kind === "service" ? service
                           : showAll

            Component {
                id: header
                SectionHeader {
                    title: row.title
                    detail: row.detail
                }
            }
            Component {
                id: empty
                EmptyLine {
                    text: row.title
                }
            }
            Component {
                id: device
                DeviceRow {
                    name: row.title
                    address: row.address
                    os: row.os
                    online: row.online
                    connection: row.connection
                    copied: row.copied
                    onClicked: lists.sectionModel.copyDevice(row.address)
                }
            }
            Component {
                id: service
                ServiceRow {
                    name: row.title
                    address: row.address
                    openUrl: row.openUrl
                    offline: row.offline
                    copied: row.copied
                    onClicked: lists.sectionModel.activateService(row.title, row.address, row.openUrl)
                }
            }
            Component {
                id: showAll
                ShowAllRow {
                    title: row.title
                    onClicked: lists.sectionModel.openConsole()
                }
            }
        }
    }
}

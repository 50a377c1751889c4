import QtQuick 2.5
import QtQuick.LocalStorage 2.0
import QtTest 1.1
import "../../../qml/content"

TestCase {
    name: "HistoryModel"

    Component {
        id: modelComponent
        HistoryModel {}
    }

    property int databases: 0

    function freshName() {
        databases += 1
        return "history-test-" + databases
    }

    function columns(db, table) {
        var names = []
        db.transaction(function (tx) {
            var rs = tx.executeSql("PRAGMA table_info(" + table + ")")
            for (var i = 0; i < rs.rows.length; ++i)
                names.push(rs.rows.item(i).name + " " + rs.rows.item(i).type.toLowerCase())
        })
        return names
    }

    // A database as an older version of the program left it, with one record.
    function makeOldDatabase(name, version) {
        var db = LocalStorage.openDatabaseSync(name, "", "", 0)
        db.changeVersion("", version, function (tx) {
            tx.executeSql("CREATE TABLE history (id integer primary key autoincrement, key text, type text, "
                          + "result text, count int, total_count int, total_size int, creation_time integer, "
                          + "expiration_time integer" + (version === "1.1" ? ", target_path text" : "") + ")")
            tx.executeSql("CREATE TABLE history_peer (id integer primary key autoincrement, history_id text, "
                          + "device_id text, device_name text, profile_name text, os_type text, "
                          + "foreign key(history_id) references history(id))")
            tx.executeSql("CREATE TABLE history_file (id integer primary key autoincrement, history_id key, "
                          + "filepath text, filesize integer, done int, foreign key(history_id) references history(id))")
            tx.executeSql("INSERT INTO history (key, type, result, count, total_count, total_size, creation_time) "
                          + "VALUES ('123456', 'recv', 'Done', 1, 1, 10, 1000)")
        })
    }

    function test_newDatabaseGetsTheSchema() {
        var name = freshName()
        var model = createTemporaryObject(modelComponent, null, {databaseName: name})
        var db = LocalStorage.openDatabaseSync(name, "", "", 0)
        compare(db.version, "1.2")
        compare(columns(db, "history"), ["id integer", "key text", "link text", "type text", "result text",
                                         "count int", "total_count int", "total_size int",
                                         "creation_time integer", "expiration_time integer", "target_path text"])
        compare(columns(db, "history_peer"), ["id integer", "history_id text", "device_id text",
                                              "device_name text", "profile_name text", "os_type text"])
        compare(columns(db, "history_file"), ["id integer", "history_id key", "filepath text",
                                              "filesize integer", "done int"])
        compare(model.count, 0)
    }

    function test_upgrade_data() {
        return [{tag: "1.0", version: "1.0"}, {tag: "1.1", version: "1.1"}]
    }
    function test_upgrade(data) {
        var name = freshName()
        makeOldDatabase(name, data.version)
        var model = createTemporaryObject(modelComponent, null, {databaseName: name})
        var db = LocalStorage.openDatabaseSync(name, "", "", 0)
        compare(db.version, "1.2")
        var cols = columns(db, "history")
        compare(cols.filter(function (c) { return c === "target_path text" }).length, 1)
        compare(cols.filter(function (c) { return c === "link text" }).length, 1)
        compare(model.count, 1)
        compare(model.get(0).key, "123456")
        compare(model.get(0).link, "")
        compare(model.get(0).target_path, "")
        // A second start finds 1.2 and changes nothing.
        var again = createTemporaryObject(modelComponent, null, {databaseName: name})
        compare(again.count, 1)
        compare(columns(LocalStorage.openDatabaseSync(name, "", "", 0), "history").length, cols.length)
    }

    function test_recordsFilesPeersAndDeletion() {
        var name = freshName()
        var model = createTemporaryObject(modelComponent, null, {databaseName: name})
        var first = model.addHistory("111111", "", "send", "Done", 2, 2, 30, "", "/down")
        var hostile = "x'); DROP TABLE history; --"
        var second = model.addHistory(hostile, "https://s/1", "save", "Failed", 1, 3, 60, 1700000000, "/down")
        verify(first > 0)
        compare(second, first + 1)
        compare(model.count, 2)
        compare(model.get(0).history_id, second)
        compare(model.get(0).key, hostile)

        model.addHistoryFiles(second, [{name: "a.txt", size: 10}, {name: "d/b'c.txt", size: 20}])
        var files = model.getHistoryFiles(String(second), 1)
        compare(files.length, 2)
        compare(files[1].filepath, "d/b'c.txt")
        compare(files[1].filesize, 20)
        compare(model.getHistoryFiles(first, 0).length, 0)

        var mine = model.addHistory("", "", "my_send_req", "Done", 1, 1, 5, "", "/remote")
        model.addHistoryPeer(mine, "dev-2", "Laptop", "Ann", "android")
        compare(model.get(0).profile_name, "Ann")
        compare(model.get(0).os_type, "android")

        // Reloading from the database gives the same rows, newest first, peers joined.
        var reloaded = createTemporaryObject(modelComponent, null, {databaseName: name})
        compare(reloaded.count, 3)
        compare(reloaded.get(0).device_name, "Laptop")
        compare(reloaded.get(1).key, hostile)
        compare(reloaded.get(1).link, "https://s/1")
        compare(reloaded.get(1).expiration_time, "1700000000")
        compare(reloaded.get(2).history_id, first)

        model.delHistory(second)
        compare(model.count, 2)
        compare(model.getHistoryFiles(second, 0).length, 0)
        model.delHistory(mine)
        compare(model.count, 1)
        var last = createTemporaryObject(modelComponent, null, {databaseName: name})
        compare(last.count, 1)
        compare(last.get(0).key, "111111")
    }
}

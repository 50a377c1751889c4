// The history of finished transfers: a list model over the local "Trivane" database.
import QtQuick 2.5
import QtQuick.LocalStorage 2.0

ListModel {
    id: historyModel

    property string databaseName: "Trivane"
    readonly property string db_version: "1.2"
    property var db: null

    function database() {
        if (!db)
            db = LocalStorage.openDatabaseSync(databaseName, "", "", 0)
        return db
    }

    function upgradeDB() {
        var d = database()
        var found = d.version
        console.log("Database version: " + found)
        d.changeVersion(found, db_version, function (tx) {
            if (found === "") {
                tx.executeSql("CREATE TABLE IF NOT EXISTS history (id integer primary key autoincrement, key text, "
                              + "link text, type text, result text, count int, total_count int, total_size int, "
                              + "creation_time integer, expiration_time integer, target_path text)")
                tx.executeSql("CREATE TABLE IF NOT EXISTS history_peer (id integer primary key autoincrement, "
                              + "history_id text, device_id text, device_name text, profile_name text, os_type text, "
                              + "foreign key(history_id) references history(id))")
                tx.executeSql("CREATE TABLE IF NOT EXISTS history_file (id integer primary key autoincrement, "
                              + "history_id key, filepath text, filesize integer, done int, "
                              + "foreign key(history_id) references history(id))")
                return
            }
            var v = parseFloat(found)
            if (v < 1.1)
                tx.executeSql("ALTER TABLE history ADD COLUMN target_path text")
            if (v < 1.2)
                tx.executeSql("ALTER TABLE history ADD COLUMN link text")
        })
        db = null // reopen so that the handle reports the new version
        console.log("Database upgraded to " + db_version)
    }

    function getHistory() {
        var rows = []
        database().readTransaction(function (tx) {
            var rs = tx.executeSql("SELECT history.id AS history_id, key, link, type, result, count, total_count, "
                                   + "total_size, profile_name, device_name, os_type, creation_time, "
                                   + "expiration_time, target_path FROM history LEFT JOIN history_peer "
                                   + "ON history.id = history_peer.history_id ORDER BY history_id DESC")
            for (var i = 0; i < rs.rows.length; ++i)
                rows.push(rs.rows.item(i))
        })
        console.log("History Row: " + JSON.stringify(rows))
        return rows
    }

    function update() {
        clear()
        var rows = getHistory()
        for (var i = 0; i < rows.length; ++i)
            append(modelRow(rows[i]))
    }

    // ListModel roles keep the type of their first value; texts stay texts.
    function modelRow(r) {
        function text(v) {
            return v === null || v === undefined ? "" : String(v)
        }
        return {
            "history_id": Number(r.history_id),
            "key": text(r.key),
            "link": text(r.link),
            "type": text(r.type),
            "result": text(r.result),
            "count": Number(r.count) || 0,
            "total_count": Number(r.total_count) || 0,
            "total_size": Number(r.total_size) || 0,
            "profile_name": text(r.profile_name),
            "device_name": text(r.device_name),
            "os_type": text(r.os_type),
            "creation_time": Number(r.creation_time) || 0,
            "expiration_time": text(r.expiration_time),
            "target_path": text(r.target_path)
        }
    }

    function getHistoryFiles(historyId, doneCount) {
        console.log("Get History Files: " + historyId + ", " + doneCount)
        var files = []
        database().readTransaction(function (tx) {
            var rs = tx.executeSql("SELECT id AS file_id, filepath, filesize FROM history_file WHERE history_id = ?",
                                   [parseInt(historyId)])
            for (var i = 0; i < rs.rows.length; ++i)
                files.push(rs.rows.item(i))
        })
        return files
    }

    function addHistory(key, link, type, result, count, totalCount, totalSize, expirationTime, targetPath) {
        console.log("Add History: " + [key, link, type, result, count, totalCount, totalSize, expirationTime,
                                       targetPath].join(", "))
        var now = Date.now()
        var id
        database().transaction(function (tx) {
            var rs = tx.executeSql("INSERT INTO history (key, link, type, result, count, total_count, total_size, "
                                   + "creation_time, expiration_time, target_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                   [key, link, type, result, count, totalCount, totalSize, now, expirationTime,
                                    targetPath])
            if (rs.rowsAffected > 0)
                id = parseInt(rs.insertId)
        })
        if (id === undefined || isNaN(id)) {
            console.log("[ERROR] failed to add history")
            return undefined
        }
        var row = modelRow({
                               "history_id": id,
                               "key": key,
                               "link": link,
                               "type": type,
                               "result": result,
                               "count": count,
                               "total_count": totalCount,
                               "total_size": totalSize,
                               "creation_time": now,
                               "expiration_time": expirationTime,
                               "target_path": targetPath
                           })
        insert(0, row)
        console.log("History Row: " + JSON.stringify(row))
        return id
    }

    function addHistoryFiles(historyId, files) {
        console.log("Add History Files: " + historyId + ", " + files.length)
        database().transaction(function (tx) {
            for (var i = 0; i < files.length; ++i) {
                var rs = tx.executeSql("INSERT INTO history_file (history_id, filepath, filesize) VALUES (?, ?, ?)",
                                       [parseInt(historyId), String(files[i].name), Number(files[i].size)])
                if (rs.rowsAffected === 0)
                    console.log("[ERROR] failed to add history file")
            }
        })
    }

    function addHistoryPeer(historyId, deviceId, deviceName, profileName, osType) {
        console.log("Add History Peer: " + [historyId, deviceId, deviceName, profileName, osType].join(", "))
        var affected = 0
        database().transaction(function (tx) {
            affected = tx.executeSql("INSERT INTO history_peer (history_id, device_id, device_name, profile_name, "
                                     + "os_type) VALUES (?, ?, ?, ?, ?)",
                                     [String(historyId), deviceId, deviceName, profileName, osType]).rowsAffected
        })
        if (affected === 0) {
            console.log("[ERROR] failed to add history peer")
            return
        }
        for (var i = 0; i < count; ++i) {
            var row = get(i)
            console.log("History Peer Row: " + row.history_id)
            if (row.history_id == historyId) {
                setProperty(i, "device_name", String(deviceName))
                setProperty(i, "profile_name", String(profileName))
                setProperty(i, "os_type", String(osType))
                break
            }
        }
    }

    function delHistory(historyId) {
        var id = parseInt(historyId)
        database().transaction(function (tx) {
            if (tx.executeSql("DELETE FROM history_file WHERE history_id = ?", [id]).rowsAffected === 0)
                console.log("[ERROR] failed to delete history files")
            if (tx.executeSql("DELETE FROM history_peer WHERE history_id = ?", [String(id)]).rowsAffected === 0)
                console.log("[ERROR] failed to delete history peer")
            tx.executeSql("DELETE FROM history WHERE id = ?", [id])
        })
        for (var i = 0; i < count; ++i) {
            if (get(i).history_id === id) {
                remove(i)
                break
            }
        }
    }

    Component.onCompleted: {
        upgradeDB()
        update()
    }
}

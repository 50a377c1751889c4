import QtQuick 2.15
import QtTest 1.2

TestCase {
    name: "Tiny"
    function test_sum() {
        compare(1 + 1, 2)
    }
}

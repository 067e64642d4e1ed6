import QtQuick

// Tab from row to row of a ListView in the model's order, each row brought into
// view. The list makes only the rows near the shown ones and keeps them among
// its children in no fixed order, so the focus chain alone would skip rows or
// leave the list early. Each delegate lists the items Tab stops at in it, in
// order, as `tabStops`, and hands Tab presses on them to tab().
QtObject {
    id: tabbing
    required property ListView list

    // The row's stops that Tab can reach now.
    function stopsOf(row) {
        return row && row.tabStops ? row.tabStops.filter(stop => stop && stop.visible && stop.enabled) : []
    }

    function tab(row, stop, event) {
        const backward = event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier)
        const stops = stopsOf(row)
        if (stops.length === 0 || stop !== (backward ? stops[0] : stops[stops.length - 1])) {
            event.accepted = false
            return
        }
        focusRow(row.index + (backward ? -1 : 1), !backward)
    }

    function focusRow(from, forward) {
        for (let i = from; i >= 0 && i < list.count; i += forward ? 1 : -1) {
            list.positionViewAtIndex(i, ListView.Contain)
            const stops = stopsOf(list.itemAtIndex(i))
            if (stops.length === 0)
                continue
            (forward ? stops[0] : stops[stops.length - 1])
                .forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            return
        }
        leave(forward)
    }

    function leave(forward) {
        let next = list
        for (let guard = 0; guard < 10000 && next; ++guard) {
            next = next.nextItemInFocusChain(forward)
            if (next && !holds(next)) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
        }
    }

    function holds(item) {
        for (let it = item; it; it = it.parent) {
            if (it === list)
                return true
        }
        return false
    }

    // The row that takes the focus is brought into view. Tab from before the
    // list enters it at its first row, Shift+Tab from after it at its last,
    // whichever rows the focus chain would have reached first.
    readonly property Item focusedItem: list.Window.activeFocusItem
    property Item previousFocus: null
    onFocusedItemChanged: {
        const previous = previousFocus
        previousFocus = focusedItem
        if (!focusedItem)
            return
        if (holds(focusedItem) && previous && !holds(previous)) {
            // Moved on after this change of focus has been delivered.
            if (previous.nextItemInFocusChain(true) === focusedItem) {
                Qt.callLater(focusRow, 0, true)
                return
            }
            if (previous.nextItemInFocusChain(false) === focusedItem) {
                Qt.callLater(focusRow, list.count - 1, false)
                return
            }
        }
        for (let it = focusedItem; it; it = it.parent) {
            if (it.parent === list.contentItem) {
                if (it.index !== undefined)
                    list.positionViewAtIndex(it.index, ListView.Contain)
                return
            }
        }
    }
}

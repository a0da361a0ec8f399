import { useEffect, useRef, useState } from 'preact/hooks';
import type { Range, SheetSummary, StyleRecord, WorkbookInfo } from '../base/protocol';
import { browserClipboard } from '../grid/clipboard';
import type { GridController } from '../grid/controller';
import { linkTarget } from '../grid/links';
import { CHECKBOX } from '../grid/paint';
import { selectCell, selectColumns, selectRows } from '../grid/selection';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { ContextMenu, type MenuEntry } from './ContextMenu';
import { Dialog } from './Dialog';
import { FindDialog } from './FindDialog';
import { NamesDialog, type NamesMode } from './NamesDialog';
import { ProtectDialog, type Allowable, type ProtectKind } from './ProtectDialog';
import { FormatCellsDialog, PALETTE } from './FormatCellsDialog';
import { PasteSpecialDialog, type PasteMode } from './PasteSpecialDialog';
import { shellRequests, type ShellRequest } from './shell-requests';

const M = tr.contextMenu;

type Area = 'cell' | 'rowHeader' | 'colHeader';
type Open =
  | { kind: 'menu'; x: number; y: number; items: MenuEntry[] }
  | { kind: 'format'; tab?: Extract<ShellRequest, { kind: 'formatCells' }>['tab']; style: StyleRecord | null }
  | { kind: 'pasteSpecial' }
  | { kind: 'find'; replace: boolean }
  | { kind: 'names'; mode: NamesMode }
  | { kind: 'protect'; what: ProtectKind; error: string }
  | { kind: 'insertDelete'; remove: boolean }
  | { kind: 'size'; axis: 'row' | 'col'; value: number }
  | { kind: 'rename'; sheet: SheetSummary }
  | { kind: 'move'; sheet: SheetSummary }
  | { kind: 'note'; row: number; col: number; text: string }
  | { kind: 'link'; row: number; col: number; address: string; label: string }
  | { kind: 'follow'; url: string }
  | null;

const inside = (r: Range, row: number, col: number) => row >= r.startRow && row <= r.endRow && col >= r.startColumn && col <= r.endColumn;

/** Context menus of cells, headers and sheet tabs, and the dialogs they open (Format Cells, Paste Special …). */
export function CellMenus({ ws, grid, workbook }: { ws: Workspace; grid: GridController; workbook: WorkbookInfo | null }) {
  const [open, setOpen] = useState<Open>(null);
  const book = useRef(workbook);
  const formatTicket = useRef(0);
  book.current = workbook;
  const close = () => {
    formatTicket.current++;
    setOpen(null);
  };
  const sheetId = () => grid.sheet?.id ?? '';
  const ranges = () => grid.selection.ranges;
  const run = (id: string, params: Record<string, unknown> = {}) => ws.command(id, { subUnitId: sheetId(), ...params });
  const fullRows = () => ranges().every((r) => r.startColumn === 0 && r.endColumn >= grid.cols.count - 1);
  const fullCols = () => ranges().every((r) => r.startRow === 0 && r.endRow >= grid.rows.count - 1);

  const clipItems = (): MenuEntry[] => [
    { id: 'cut', label: M.cut, hint: 'Ctrl+X', run: () => void grid.copy(true, browserClipboard()) },
    { id: 'copy', label: M.copy, hint: 'Ctrl+C', run: () => void grid.copy(false, browserClipboard()) },
    { id: 'paste', label: M.paste, hint: 'Ctrl+V', run: () => void grid.paste(browserClipboard()) },
    { id: 'pasteSpecial', label: M.pasteSpecial, hint: 'Ctrl+Alt+V', run: () => setOpen({ kind: 'pasteSpecial' }) },
  ];
  const later = (id: string, label: string): MenuEntry => ({ id, label, disabled: true, note: M.later });

  const axisItems = (axis: 'row' | 'col'): MenuEntry[] => {
    const rows = axis === 'row';
    const geo = rows ? grid.rows : grid.cols;
    const first = Math.min(...ranges().map((r) => (rows ? r.startRow : r.startColumn)));
    return [
      ...clipItems(),
      { kind: 'separator' },
      { id: 'insert', label: rows ? M.insertRows : M.insertCols, run: () => void run(rows ? 'sheet.command.insert-row' : 'sheet.command.insert-col', { range: ranges()[ranges().length - 1] }) },
      { id: 'delete', label: rows ? M.deleteRows : M.deleteCols, run: () => void run(rows ? 'sheet.command.remove-row' : 'sheet.command.remove-col', { ranges: ranges() }) },
      { id: 'clear', label: M.clearContents, run: () => grid.clearSelection() },
      { kind: 'separator' },
      { id: 'format', label: M.formatCells, hint: 'Ctrl+1', run: () => void openFormat() },
      { id: 'size', label: rows ? M.rowHeight : M.colWidth, run: () => setOpen({ kind: 'size', axis, value: Math.round(geo.sizeOf(first)) }) },
      { id: 'hide', label: M.hide, run: () => void run(rows ? 'sheet.command.set-row-hidden' : 'sheet.command.set-col-hidden', { ranges: ranges() }) },
      { id: 'unhide', label: M.unhide, run: () => void run(rows ? 'sheet.command.set-specific-rows-visible' : 'sheet.command.set-specific-cols-visible', { ranges: ranges() }) },
    ];
  };

  const cellItems = (): MenuEntry[] => [
    ...clipItems(),
    { kind: 'separator' },
    { id: 'insert', label: M.insert, run: () => setOpen({ kind: 'insertDelete', remove: false }) },
    { id: 'delete', label: M.delete, run: () => setOpen({ kind: 'insertDelete', remove: true }) },
    { id: 'clear', label: M.clearContents, hint: 'Delete', run: () => grid.clearSelection() },
    { kind: 'separator' },
    { id: 'sortAsc', label: M.sortAsc, run: () => void run('sheet.command.sort-range-asc', { range: ranges()[ranges().length - 1] }) },
    { id: 'sortDesc', label: M.sortDesc, run: () => void run('sheet.command.sort-range-desc', { range: ranges()[ranges().length - 1] }) },
    later('filter', M.filter),
    { kind: 'separator' },
    ...noteItems(),
    { id: 'format', label: M.formatCells, hint: 'Ctrl+1', run: () => void openFormat() },
    ...linkItems(),
  ];

  /** Add or edit the active cell's note; delete it when it has one. */
  const noteItems = (): MenuEntry[] => {
    const { row, col } = grid.selection.active;
    const note = grid.cache?.note(row, col);
    const items: MenuEntry[] = [{ id: 'note', label: note ? M.editNote : M.comment, run: () => openNote() }];
    if (note) items.push({ id: 'deleteNote', label: M.deleteNote, run: () => void run('sheet.command.delete-note', { range: { startRow: row, startColumn: col, endRow: row, endColumn: col } }) });
    return items;
  };
  const openNote = () => {
    if (!grid.sheet || grid.edit) return;
    const { row, col } = grid.selection.active;
    setOpen({ kind: 'note', row, col, text: grid.cache?.note(row, col)?.text ?? '' });
  };

  /** Add or edit the active cell's link; open it when it has one. */
  const linkItems = (): MenuEntry[] => {
    const { row, col } = grid.selection.active;
    const url = grid.cache?.link(row, col);
    const items: MenuEntry[] = [{ id: 'link', label: url ? M.editLink : M.link, hint: 'Ctrl+K', run: () => openLink() }];
    if (url) items.push({ id: 'openLink', label: M.openLink, run: () => followLink(url) });
    return items;
  };
  const openLink = () => {
    if (!grid.sheet || grid.edit) return;
    const { row, col } = grid.selection.active;
    const address = grid.cache?.link(row, col) ?? '';
    setOpen({ kind: 'link', row, col, address, label: address ? (grid.cache?.cell(row, col)?.text ?? '') : '' });
  };
  /** A cell of the workbook is selected at once; an outside address is opened only after the user agrees. */
  const followLink = (url: string) => {
    const target = linkTarget(url);
    if (!target) return ws.setStatus(M.linkUnsafe);
    if (target.kind === 'external') return setOpen({ kind: 'follow', url: target.url });
    void goToCell(target.sheet, target.row, target.col);
  };
  const goToCell = async (sheetName: string | null, row: number, col: number) => {
    const wb = book.current;
    const sheet = sheetName === null ? wb?.sheets.find((s) => s.id === grid.sheet?.id) : wb?.sheets.find((s) => s.name.toLocaleLowerCase('tr') === sheetName.toLocaleLowerCase('tr'));
    if (!wb || !sheet) return ws.setStatus(M.linkNoSheet);
    if (sheet.id !== grid.sheet?.id) {
      await ws.command('sheet.command.set-worksheet-activate', { unitId: wb.unitId, subUnitId: sheet.id });
      // The grid changes sheets when the engine's answer arrives.
      for (let i = 0; i < 40 && grid.sheet?.id !== sheet.id; i++) await new Promise((r) => setTimeout(r, 50));
      if (grid.sheet?.id !== sheet.id) return;
    }
    grid.select(selectCell(row, col, grid.sheet.merges));
  };

  const tabItems = (sheet: SheetSummary): MenuEntry[] => {
    const wb = book.current;
    const unitId = wb?.unitId;
    const hidden = wb?.sheets.filter((s) => s.hidden) ?? [];
    const visible = wb?.sheets.filter((s) => !s.hidden) ?? [];
    const index = wb?.sheets.findIndex((s) => s.id === sheet.id) ?? -1;
    return [
      { id: 'sheetInsert', label: M.sheetInsert, run: () => void ws.command('sheet.command.insert-sheet', { unitId, index: index + 1 }) },
      { id: 'sheetDelete', label: M.sheetDelete, danger: true, disabled: visible.length <= 1, run: () => void ws.command('sheet.command.remove-sheet', { unitId, subUnitId: sheet.id }) },
      { id: 'sheetRename', label: M.sheetRename, run: () => setOpen({ kind: 'rename', sheet }) },
      { id: 'sheetMove', label: M.sheetMove, disabled: (wb?.sheets.length ?? 0) <= 1, run: () => setOpen({ kind: 'move', sheet }) },
      { kind: 'swatches', id: 'tabColor', label: M.tabColor, colours: PALETTE.filter((c) => c !== '#FFFFFF'), none: M.noColor, pick: (value) => void ws.command('sheet.command.set-tab-color', { unitId, subUnitId: sheet.id, value }) },
      { kind: 'separator' },
      { id: 'sheetHide', label: M.hide, disabled: visible.length <= 1, run: () => void ws.command('sheet.command.set-worksheet-hide', { unitId, subUnitId: sheet.id }) },
      ...(hidden.length
        ? hidden.map((h): MenuEntry => ({ id: `show-${h.id}`, label: `${M.unhide}: ${h.name}`, run: () => void ws.command('sheet.command.set-worksheet-show', { unitId, subUnitId: h.id }) }))
        : [{ id: 'sheetShow', label: M.unhide, disabled: true } as MenuEntry]),
    ];
  };

  /** The menu for a grid point, after the selection has taken the clicked cell or header. */
  const menuAt = (area: Area | 'corner', row: number, col: number, x: number, y: number) => {
    if (!grid.sheet) return;
    const sel = grid.selection;
    if (area === 'rowHeader') {
      if (!(fullRows() && sel.ranges.some((r) => row >= r.startRow && row <= r.endRow))) grid.select(selectRows(row, row, grid.cols.count, sel.active.col), true, false);
      setOpen({ kind: 'menu', x, y, items: axisItems('row') });
    } else if (area === 'colHeader') {
      if (!(fullCols() && sel.ranges.some((r) => col >= r.startColumn && col <= r.endColumn))) grid.select(selectColumns(col, col, grid.rows.count, sel.active.row), true, false);
      setOpen({ kind: 'menu', x, y, items: axisItems('col') });
    } else {
      if (area === 'cell' && !sel.ranges.some((r) => inside(r, row, col))) grid.select(selectCell(row, col, grid.sheet.merges), true, false);
      setOpen({ kind: 'menu', x, y, items: cellItems() });
    }
  };

  /** The grid's cell or header under a mouse event, or null outside the cells' area. */
  const gridPoint = (e: MouseEvent) => {
    const host = (e.target as HTMLElement).closest?.('[data-testid=grid]');
    const scroller = host?.querySelector('.grid-scroller') as HTMLElement | null;
    if (!scroller || !grid.sheet || grid.edit) return null;
    const r = scroller.getBoundingClientRect();
    const pageZoom = r.width / (scroller.offsetWidth || r.width) || 1;
    const z = grid.sheet.zoomRatio || 1;
    const x = (e.clientX - r.left) / pageZoom / z;
    const y = (e.clientY - r.top) / pageZoom / z;
    if (x >= grid.viewWidth || y >= grid.viewHeight) return null;
    return { ...grid.layout().hit(x, y), x, y };
  };

  useEffect(() => {
    const onContext = (e: MouseEvent) => {
      const target = e.target as HTMLElement;
      const tab = target.closest?.('[data-testid=sheet-tab]') as HTMLElement | null;
      if (tab) {
        const sheet = book.current?.sheets.find((s) => s.id === tab.dataset.sheetId);
        if (!sheet || target.closest('input')) return;
        // This menu replaces the tab strip's own.
        e.preventDefault();
        e.stopPropagation();
        if (sheet.id !== book.current?.activeSheetId) void ws.command('sheet.command.set-worksheet-activate', { unitId: book.current?.unitId, subUnitId: sheet.id });
        setOpen({ kind: 'menu', x: e.clientX, y: e.clientY, items: tabItems(sheet) });
        return;
      }
      const host = target.closest?.('[data-testid=grid]');
      if (!host || !grid.sheet || grid.edit) return;
      const scroller = host.querySelector('.grid-scroller') as HTMLElement | null;
      if (!scroller) return;
      const r = scroller.getBoundingClientRect();
      const pageZoom = r.width / (scroller.offsetWidth || r.width) || 1;
      const z = grid.sheet.zoomRatio || 1;
      const x = (e.clientX - r.left) / pageZoom / z;
      const y = (e.clientY - r.top) / pageZoom / z;
      if (x >= grid.viewWidth || y >= grid.viewHeight) return;
      e.preventDefault();
      const hit = grid.layout().hit(x, y);
      menuAt(hit.area, hit.row, hit.col, e.clientX, e.clientY);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.altKey && !e.shiftKey && (e.key === 'v' || e.key === 'V' || e.code === 'KeyV') && grid.sheet && !grid.edit && !document.querySelector('.dialog-backdrop')) {
        e.preventDefault();
        e.stopPropagation();
        setOpen({ kind: 'pasteSpecial' });
        return;
      }
      if (e.key === ' ' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && grid.sheet && !grid.edit && !document.querySelector('.dialog-backdrop, .context-menu')) {
        const focus = document.activeElement as HTMLElement | null;
        const { row, col } = grid.selection.active;
        if ((!focus || focus === document.body || focus.closest('[data-testid=grid]')) && grid.cache?.check(row, col) !== undefined) {
          // Space ticks the selection's checkboxes instead of starting an entry.
          e.preventDefault();
          e.stopPropagation();
          void run('sheet.command.toggle-checkbox');
          return;
        }
      }
      if (!((e.key === 'F10' && e.shiftKey && !e.ctrlKey && !e.altKey) || e.key === 'ContextMenu')) return;
      const focus = document.activeElement as HTMLElement | null;
      if (!grid.sheet || grid.edit || document.querySelector('.dialog-backdrop, .context-menu')) return;
      if (focus && focus !== document.body && !focus.closest('[data-testid=grid]')) return;
      e.preventDefault();
      e.stopPropagation();
      openAtActive();
    };
    const openAtActive = () => {
      const scroller = document.querySelector('[data-testid=grid] .grid-scroller') as HTMLElement | null;
      if (!scroller || !grid.sheet) return;
      const r = scroller.getBoundingClientRect();
      const pageZoom = r.width / (scroller.offsetWidth || r.width) || 1;
      const z = (grid.sheet.zoomRatio || 1) * pageZoom;
      const { row, col } = grid.selection.active;
      const rect = grid.layout().rangeRect({ startRow: row, endRow: row, startColumn: col, endColumn: col });
      const area = fullRows() ? 'rowHeader' : fullCols() ? 'colHeader' : 'cell';
      setOpen({ kind: 'menu', x: r.left + (rect.x + Math.min(rect.w, 40)) * z, y: r.top + (rect.y + rect.h) * z, items: area === 'cell' ? cellItems() : axisItems(area === 'rowHeader' ? 'row' : 'col') });
    };
    const sub = shellRequests.on((req) => {
      if (!grid.sheet) return;
      if (req.kind === 'formatCells') void openFormat(req.tab);
      else if (req.kind === 'pasteSpecial') setOpen({ kind: 'pasteSpecial' });
      else if (req.kind === 'protect') void protect(req.what, null, {});
      else if (req.kind === 'names') {
        if (req.mode === 'use' || !grid.edit) setOpen({ kind: 'names', mode: req.mode });
      } else if (req.kind === 'find') {
        if (!grid.edit) setOpen({ kind: 'find', replace: req.replace });
      }
      else if (req.kind === 'note') openNote();
      else if (req.kind === 'link') openLink();
      else openAtActive();
    });
    const onLinkClick = (e: MouseEvent) => {
      if (e.button === 0 && !e.ctrlKey && !e.metaKey && !e.shiftKey && !e.altKey) return tickAt(e);
      if (e.button !== 0 || !(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey) return;
      const hit = gridPoint(e);
      if (!hit || hit.area !== 'cell') return;
      const url = grid.cache?.link(hit.row, hit.col);
      if (!url) return;
      // Ctrl+click on a link follows it instead of adding the cell to the selection.
      e.preventDefault();
      e.stopPropagation();
      followLink(url);
    };
    /** A click on a checkbox's box ticks it; the cell is selected as usual. */
    const tickAt = (e: MouseEvent) => {
      const point = gridPoint(e);
      if (!point || point.area !== 'cell' || grid.cache?.check(point.row, point.col) === undefined) return;
      const layout = grid.layout();
      const rect = layout.rangeRect({ startRow: point.row, startColumn: point.col, endRow: point.row, endColumn: point.col });
      const cx = rect.x + rect.w / 2;
      const cy = rect.y + rect.h / 2;
      const { x, y } = point;
      if (Math.abs(x - cx) > CHECKBOX / 2 + 2 || Math.abs(y - cy) > CHECKBOX / 2 + 2) return;
      void run('sheet.command.toggle-checkbox', { row: point.row, col: point.col });
    };
    document.addEventListener('mousedown', onLinkClick, true);
    document.addEventListener('contextmenu', onContext, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      sub.dispose();
      document.removeEventListener('contextmenu', onContext, true);
      document.removeEventListener('mousedown', onLinkClick, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [ws, grid]);

  /** Format Cells starts from the active cell's style as the engine has it now (the grid's copy may lag). */
  const openFormat = async (tab?: Extract<ShellRequest, { kind: 'formatCells' }>['tab']) => {
    // While a cell is being typed in, the keys belong to the editor.
    if (!grid.sheet || grid.edit) return;
    const { row, col } = grid.selection.active;
    // Only the latest request opens the dialog: an earlier answer arriving
    // after the user closed it must not bring it back.
    const ticket = ++formatTicket.current;
    const style = await ws.cellStyle(grid.sheet.id, row, col);
    if (ticket !== formatTicket.current) return;
    setOpen((cur) => (cur && cur.kind !== 'menu' ? cur : { kind: 'format', tab, style }));
  };

  /**
   * Runs a protection command. Removing one is tried without a password first; the dialog asks for one when
   * needed (and always when setting a protection). `password` null means: not asked yet.
   */
  const protect = async (what: ProtectKind, password: string | null, allow: Partial<Record<Allowable, boolean>>) => {
    if (!grid.sheet) return;
    const setting = what === 'protectSheet' || what === 'lockWorkbook';
    if (setting && password === null) {
      setOpen({ kind: 'protect', what, error: '' });
      return;
    }
    const params: Record<string, unknown> = { subUnitId: grid.sheet.id, password: password ?? '' };
    if (what === 'protectSheet') params.allow = allow;
    if (what === 'lockWorkbook' || what === 'unlockWorkbook') params.lock = what === 'lockWorkbook';
    const id = what === 'protectSheet' ? 'sheet.command.protect-sheet' : what === 'unprotectSheet' ? 'sheet.command.unprotect-sheet' : 'sheet.command.protect-workbook';
    const r = await ws.commandWithSelection(id, params);
    const [done, failed] = tr.protect.status[what];
    if (r.ok && r.value.ok) {
      setOpen((cur) => (cur?.kind === 'protect' ? null : cur));
      ws.setStatus(done);
      return;
    }
    const message = r.ok ? r.value.message : r.error.message;
    if (!setting && password === null) {
      setOpen({ kind: 'protect', what, error: '' });
      return;
    }
    if (password !== null) setOpen({ kind: 'protect', what, error: message || failed });
    ws.setStatus(failed);
  };

  const pasteSpecial = async (mode: PasteMode) => {
    close();
    if (!grid.sheet) return;
    const { row, col } = grid.selection.active;
    const cut = grid.copied?.cut;
    const r = await ws.command('sheet.command.paste', { subUnitId: grid.sheet.id, row, col, mode });
    if (r.ok && cut) grid.clearCopied();
    else if (!r.ok && !r.error.message) ws.setStatus(tr.pasteSpecial.nothing);
  };

  if (!open) return null;
  switch (open.kind) {
    case 'menu':
      return <ContextMenu x={open.x} y={open.y} items={open.items} onClose={close} />;
    case 'format':
      return <FormatCellsDialog grid={grid} onClose={close} initialTab={open.tab} style={open.style} />;
    case 'protect':
      return <ProtectDialog kind={open.what} error={open.error} onCancel={close} onOk={(password, allow) => void protect(open.what, password, allow)} />;
    case 'names':
      return <NamesDialog ws={ws} grid={grid} workbook={book.current} mode={open.mode} onClose={close} />;
    case 'find':
      return <FindDialog ws={ws} grid={grid} initialTab={open.replace ? 'replace' : 'find'} onClose={close} />;
    case 'pasteSpecial':
      return <PasteSpecialDialog onCancel={close} onPaste={(mode) => void pasteSpecial(mode)} />;
    case 'insertDelete':
      return <InsertDeleteDialog remove={open.remove} rows={fullRows()} cols={fullCols()} onCancel={close} onChoose={(axis) => {
        close();
        const rows = axis === 'row';
        if (open.remove) void run(rows ? 'sheet.command.remove-row' : 'sheet.command.remove-col', { ranges: ranges() });
        else void run(rows ? 'sheet.command.insert-row' : 'sheet.command.insert-col', { range: ranges()[ranges().length - 1] });
      }} />;
    case 'size':
      return (
        <NumberDialog title={open.axis === 'row' ? M.rowHeightTitle : M.colWidthTitle} label={M.sizeLabel} initial={open.value} max={open.axis === 'row' ? 545 : 2038} onCancel={close} onOk={(value) => {
          close();
          void run(open.axis === 'row' ? 'sheet.command.set-worksheet-row-height' : 'sheet.command.set-worksheet-col-width', { ranges: ranges(), value });
        }} />
      );
    case 'rename':
      return <RenameDialog sheet={open.sheet} onCancel={close} onOk={async (name) => {
        const r = await ws.command('sheet.command.set-worksheet-name', { unitId: book.current?.unitId, subUnitId: open.sheet.id, name });
        if (r.ok) close();
        return r.ok;
      }} />;
    case 'note':
      return <NoteDialog initial={open.text} onCancel={close} onOk={(text) => {
        close();
        const cell = { startRow: open.row, startColumn: open.col, endRow: open.row, endColumn: open.col };
        // Emptying a note's text removes the note.
        if (text.trim() === '') {
          if (open.text) void run('sheet.command.delete-note', { range: cell });
        } else {
          void run('sheet.command.add-note', { row: open.row, col: open.col, text });
        }
      }} />;
    case 'link':
      return <LinkDialog address={open.address} label={open.label} onCancel={close} onOk={(address, label) => {
        close();
        void run('sheet.command.set-hyperlink', { row: open.row, col: open.col, address, label });
      }} />;
    case 'follow':
      return (
        <Dialog title={M.followTitle} testId="follow-link" onCancel={close} actions={
          <>
            <button class="btn" data-testid="follow-cancel" onClick={close}>{M.followCancel}</button>
            <button class="btn primary" data-testid="follow-ok" onClick={() => {
              close();
              // A browser opens it itself; the desktop window hands it to the system.
              // (Asking for "noopener" would make every browser answer null, so the opener is cut by hand.)
              const opened = window.open(open.url, '_blank');
              if (opened) {
                try {
                  opened.opener = null;
                } catch {
                  // already elsewhere: nothing to cut
                }
              } else {
                void ws.openExternal(open.url).then((ok) => ok || ws.setStatus(M.linkUnsafe));
              }
            }}>{M.followOpen}</button>
          </>
        }>
          <p>{M.followText}</p>
          <p class="follow-url" data-testid="follow-url">{open.url}</p>
          <p>{M.followAsk}</p>
        </Dialog>
      );
    case 'move':
      return <MoveSheetDialog sheet={open.sheet} sheets={book.current?.sheets ?? []} onCancel={close} onOk={(order) => {
        close();
        void ws.command('sheet.command.set-worksheet-order', { unitId: book.current?.unitId, subUnitId: open.sheet.id, order });
      }} />;
  }
}

/** Insert… / Delete… on cells: shifting cells waits for the engine, whole rows and columns work. */
function InsertDeleteDialog({ remove, rows, cols, onCancel, onChoose }: { remove: boolean; rows: boolean; cols: boolean; onCancel: () => void; onChoose: (axis: 'row' | 'col') => void }) {
  const [choice, setChoice] = useState<'row' | 'col'>(cols && !rows ? 'col' : 'row');
  const shift = remove ? [M.shiftUp, M.shiftLeft] : [M.shiftDown, M.shiftRight];
  return (
    <Dialog
      title={remove ? M.deleteTitle : M.insertTitle}
      testId="insert-delete"
      onCancel={onCancel}
      focus="input:checked"
      actions={
        <>
          <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
          <button class="btn primary" data-testid="id-ok" onClick={() => onChoose(choice)}>{tr.formatCells.ok}</button>
        </>
      }
    >
      {shift.map((label) => (
        <label key={label} class="check disabled" title={M.shiftNote}>
          <input type="radio" name="id-kind" disabled />
          <span>{label}</span>
        </label>
      ))}
      <label class="check">
        <input type="radio" name="id-kind" data-testid="id-row" checked={choice === 'row'} onChange={() => setChoice('row')} />
        <span>{M.entireRow}</span>
      </label>
      <label class="check">
        <input type="radio" name="id-kind" data-testid="id-col" checked={choice === 'col'} onChange={() => setChoice('col')} />
        <span>{M.entireCol}</span>
      </label>
      <p class="fc-note">{M.shiftNote}</p>
    </Dialog>
  );
}

function NumberDialog({ title, label, initial, max, onCancel, onOk }: { title: string; label: string; initial: number; max: number; onCancel: () => void; onOk: (v: number) => void }) {
  const [value, setValue] = useState(String(initial));
  const n = Number(value.replace(',', '.'));
  const valid = value.trim() !== '' && Number.isFinite(n) && n >= 0 && n <= max;
  const ok = () => valid && onOk(Math.round(n));
  return (
    <Dialog title={title} testId="size-dialog" onCancel={onCancel} focus="input" actions={
      <>
        <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
        <button class="btn primary" disabled={!valid} onClick={ok}>{tr.formatCells.ok}</button>
      </>
    }>
      <label class="fc-row">
        <span>{label}</span>
        <input class="fc-input narrow" inputMode="numeric" value={value} onInput={(e) => setValue((e.currentTarget as HTMLInputElement).value)} onKeyDown={(e) => e.key === 'Enter' && ok()} />
      </label>
    </Dialog>
  );
}

/** Ctrl+K: the address and the text a cell shows for it. */
function LinkDialog({ address: initialAddress, label: initialLabel, onCancel, onOk }: { address: string; label: string; onCancel: () => void; onOk: (address: string, label: string) => void }) {
  const [address, setAddress] = useState(initialAddress);
  const [label, setLabel] = useState(initialLabel);
  const ok = () => address.trim() && onOk(address.trim(), label);
  return (
    <Dialog title={M.linkTitle} testId="link-dialog" onCancel={onCancel} focus="input" actions={
      <>
        <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
        <button class="btn primary" data-testid="link-ok" disabled={!address.trim()} onClick={ok}>{M.linkAdd}</button>
      </>
    }>
      <label class="fc-field">
        <span class="fc-label">{M.linkAddress}</span>
        <input class="fc-input" data-testid="link-address" value={address} placeholder={M.linkAddressHint} spellcheck={false}
          onInput={(e) => setAddress((e.currentTarget as HTMLInputElement).value)} onKeyDown={(e) => e.key === 'Enter' && ok()} />
      </label>
      <label class="fc-field">
        <span class="fc-label">{M.linkLabel}</span>
        <input class="fc-input" data-testid="link-label" value={label} placeholder={M.linkLabelHint} spellcheck={false}
          onInput={(e) => setLabel((e.currentTarget as HTMLInputElement).value)} onKeyDown={(e) => e.key === 'Enter' && ok()} />
      </label>
    </Dialog>
  );
}

/** The edit box of a cell's note; Ctrl+Enter saves. */
function NoteDialog({ initial, onCancel, onOk }: { initial: string; onCancel: () => void; onOk: (text: string) => void }) {
  const [text, setText] = useState(initial);
  return (
    <Dialog title={M.noteTitle} testId="note-dialog" onCancel={onCancel} focus="textarea" actions={
      <>
        <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
        <button class="btn primary" data-testid="note-ok" onClick={() => onOk(text)}>{M.noteSave}</button>
      </>
    }>
      <label class="fc-field">
        <span class="fc-label">{M.noteLabel}</span>
        <textarea class="fc-input note-text" data-testid="note-input" rows={5} value={text} placeholder={M.notePlaceholder} spellcheck={false}
          onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
          onKeyDown={(e) => e.key === 'Enter' && (e.ctrlKey || e.metaKey) && onOk(text)} />
      </label>
    </Dialog>
  );
}

function RenameDialog({ sheet, onCancel, onOk }: { sheet: SheetSummary; onCancel: () => void; onOk: (name: string) => Promise<boolean> }) {
  const [name, setName] = useState(sheet.name);
  const ok = () => void onOk(name.trim());
  return (
    <Dialog title={M.renameTitle} testId="rename-sheet" onCancel={onCancel} focus="input" actions={
      <>
        <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
        <button class="btn primary" data-testid="rename-ok" disabled={!name.trim()} onClick={ok}>{tr.formatCells.ok}</button>
      </>
    }>
      <label class="fc-field">
        <span class="fc-label">{M.nameLabel}</span>
        <input class="fc-input" data-testid="rename-input" value={name} maxLength={31} spellcheck={false} onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)} onKeyDown={(e) => e.key === 'Enter' && name.trim() && ok()} />
      </label>
    </Dialog>
  );
}

function MoveSheetDialog({ sheet, sheets, onCancel, onOk }: { sheet: SheetSummary; sheets: SheetSummary[]; onCancel: () => void; onOk: (order: number) => void }) {
  const from = sheets.findIndex((s) => s.id === sheet.id);
  const [before, setBefore] = useState(from);
  // Moving in front of sheet i puts it at i, or at i−1 once it has left a place before i.
  const order = before >= sheets.length ? sheets.length - 1 : before > from ? before - 1 : before;
  return (
    <Dialog title={M.moveTitle} testId="move-sheet" onCancel={onCancel} actions={
      <>
        <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
        <button class="btn primary" onClick={() => onOk(order)}>{tr.formatCells.ok}</button>
      </>
    }>
      <span class="fc-label">{M.moveBefore}</span>
      <div class="fc-list short" role="listbox" aria-label={M.moveBefore}>
        {[...sheets.map((s) => s.name), M.moveEnd].map((name, i) => (
          <div key={i} role="option" aria-selected={before === i} class={`fc-option${before === i ? ' on' : ''}`} onClick={() => setBefore(i)}>{name}</div>
        ))}
      </div>
      <label class="check disabled" title={M.copyNote}>
        <input type="checkbox" disabled />
        <span>{M.makeCopy}</span>
      </label>
      <p class="fc-note">{M.copyNote}</p>
    </Dialog>
  );
}

import { describe, expect, it } from 'vitest';
import type { VbaModule } from '../base/protocol';
import { VBA_KEYWORDS, chosenModule, tokenizeVbaLine, visibleModules } from './vba';

const mod = (name: string, code: string, kind: VbaModule['kind'] = 'standard'): VbaModule => ({ name, kind, code });
const modules = [mod('Module1', 'Sub A()\nEnd Sub'), mod('Class1', '', 'class'), mod('Sayfa1', '  \n', 'document'), mod('Module2', 'Sub B()')];

describe('module list', () => {
  it('shows the modules with code unless the empty ones are asked for', () => {
    expect(visibleModules(modules, false).map((m) => m.name)).toEqual(['Module1', 'Module2']);
    expect(visibleModules(modules, true).map((m) => m.name)).toEqual(['Module1', 'Class1', 'Sayfa1', 'Module2']);
  });

  it('chooses the picked module when shown, else the first with code', () => {
    const cases: [boolean, string | null, string | null][] = [
      [false, null, 'Module1'],
      [false, 'Module2', 'Module2'],
      [false, 'Class1', 'Module1'], // hidden while empty modules are hidden
      [true, 'Class1', 'Class1'],
      [false, 'Yok', 'Module1'],
    ];
    for (const [showEmpty, picked, want] of cases) expect(chosenModule(modules, showEmpty, picked)?.name).toBe(want);
    expect(chosenModule([mod('Bos', '')], false, null)).toBeNull();
    expect(chosenModule([mod('Bos', '')], true, null)?.name).toBe('Bos');
  });
});

describe('VBA colouring', () => {
  const kinds = (line: string) => tokenizeVbaLine(line).map((t) => `${t.kind}:${t.text}`);

  it('knows the 65 keywords', () => {
    expect(VBA_KEYWORDS.size).toBe(65);
  });

  it('colours keywords, strings and comments', () => {
    const cases: [string, string[]][] = [
      ['Dim x As Long', ['keyword:Dim', 'text: x ', 'keyword:As', 'text: ', 'keyword:Long']],
      ['MsgBox "Merhaba \'dünya\'" \' not', ['text:MsgBox ', 'string:"Merhaba \'dünya\'"', 'text: ', "comment:' not"]],
      ['s = "a""b" & c', ['text:s = ', 'string:"a""b"', 'text: & c']],
      ['  Rem açıklama "x"', ['text:  ', 'comment:Rem açıklama "x"']],
      ['Remove = 1', ['text:Remove = 1']],
      ['x = 1 \' Rem', ['text:x = 1 ', "comment:' Rem"]],
      ['END IF', ['keyword:END', 'text: ', 'keyword:IF']],
      ['Dimension_1 = Sayı', ['text:Dimension_1 = Sayı']],
      ['s = "açık', ['text:s = ', 'string:"açık']],
      ['', []],
    ];
    for (const [line, want] of cases) {
      expect(kinds(line)).toEqual(want);
      expect(tokenizeVbaLine(line).map((t) => t.text).join('')).toBe(line);
    }
  });
});

import { describe, expect, it } from 'vitest';
import { formOf, ruleParams } from './validation-rule';

describe('validation rule form', () => {
  const base = formOf(null);
  it('turns a typed list into items and a "=" source into a range', () => {
    expect(ruleParams({ ...base, type: 'list', source: ' Evet ; Hayır ;' })).toMatchObject({ type: 'list', items: ['Evet', 'Hayır'], showDropDown: true });
    expect(ruleParams({ ...base, type: 'list', source: '=$D$1:$D$5' })).toMatchObject({ formula1: '$D$1:$D$5' });
    expect(ruleParams({ ...base, type: 'list', source: '  ' })).toBeNull();
  });
  it('needs both bounds for between and one otherwise', () => {
    expect(ruleParams({ ...base, type: 'whole', operator: 'between', formula1: '1', formula2: '' })).toBeNull();
    expect(ruleParams({ ...base, type: 'whole', operator: 'between', formula1: '1', formula2: '9' })).toMatchObject({ formula1: '1', formula2: '9' });
    const one = ruleParams({ ...base, type: 'date', operator: 'greaterThan', formula1: '01.01.2024', formula2: 'x' });
    expect(one).toMatchObject({ operator: 'greaterThan', formula1: '01.01.2024' });
    expect(one).not.toHaveProperty('formula2');
  });
  it('reads a rule back for editing', () => {
    const f = formOf({ type: 'list', items: ['a', 'b'], errorStyle: 'warning', error: 'Hata' });
    expect(f.source).toBe('a;b');
    expect(f.errorStyle).toBe('warning');
    expect(formOf({ type: 'list', formula1: '$A$1:$A$3' }).source).toBe('=$A$1:$A$3');
    expect(formOf({ type: 'checkbox' }).type).toBe('any');
  });
});

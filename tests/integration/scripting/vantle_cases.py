# The module's functions over the demo board (U1 CPLD, U2 buffer, U3 SRAM), run inside the
# program's interpreter after a passed consistency test. Every case is checked; the failures
# are listed together at the end.
import vantle

failures = []
count = 0


def check(name, got, want):
    global count
    count += 1
    if got != want:
        failures.append('%s: got %r, want %r' % (name, got, want))


def refused(name, exc_type, text, fn, *args):
    """The call raises exc_type; text (when given) is its message."""
    global count
    count += 1
    try:
        fn(*args)
    except exc_type as e:
        if text is not None and str(e) != text:
            failures.append('%s: text %r, want %r' % (name, str(e), text))
    except Exception as e:
        failures.append('%s: %s %r, want %s' % (name, type(e).__name__, str(e), exc_type.__name__))
    else:
        failures.append('%s: nothing raised, want %s' % (name, exc_type.__name__))


def values(*names):
    return vn_getpinvaluelist(list(names))


K = 'Kelmora: '
BUS = ['U2.Y(%d)' % i for i in range(8)]

# The EXTEST list before anything was added to it.
refused('extest without a list', RuntimeError, K + 'Cannot do EXTEST. No pin is set.', vn_doextest)
check('remove before the list exists', vn_removeextestlist(5), None)

# Devices: reference names and properties.
for default, ref in (('Dev0', 'U1'), ('Dev1', 'U2'), ('Dev2', 'U3')):
    check('reference ' + ref, vn_setdevicereference(default, ref), None)
refused('reference taken', ValueError, K + 'Specified name is already used.',
        vn_setdevicereference, 'U1', 'u2')
refused('reference of no device', ValueError, K + 'Specified device is not exist.',
        vn_setdevicereference, 'U9', 'X')
props = vn_getdeviceproperty('u2')
check('property keys', sorted(props),
      sorted(['ref', 'device', 'package', 'chain', 'bsdlid', 'readid', 'brlen', 'bsdlir',
              'readir', 'bypass']))
check('properties of U2',
      [props[k] for k in ('ref', 'device', 'package', 'chain', 'readid', 'brlen', 'bsdlir',
                          'readir', 'bypass')],
      ['U2', 'KLM_BUF8', 'SO24', 1, '20B08B4B', 18, 5, 5, 'false'])
check('bsdl idcode is text', type(props['bsdlid']), str)
check('no idcode keeps eight digits', vn_getdeviceproperty('U3')['readid'], '00000000')
check('default name still finds the device', vn_getdeviceproperty('Dev1')['ref'], 'U2')
refused('property of no device', ValueError, K + 'Specified device is not exist.',
        vn_getdeviceproperty, 'nothing')
refused('bypass of no device', ValueError, K + 'Specified device is not exist.',
        vn_setbypass, 'U9', 1)
refused('wrong argument tuple', TypeError, None, vn_getdeviceproperty)

# Pin values: set and read in the model, a bus sharing one control cell.
check('set a bus pin', vn_setpinvalue('U2.Y(0)', HIGH), None)
check('the bus follows the drive', values(*BUS[:3]), [1, 0, 0])
check('two pins with blanks', vn_getpinvalue('U2.Y(0) , U2.Y(1)'), (1, 0))
check('one pin is an int', vn_getpinvalue('u2.y(0)'), 1)
check('a pin by its package pin', vn_getpinvalue('U2.20'), 1)
refused('empty pin text', ValueError, K + 'Specified pin is not exist.', vn_getpinvalue, '')
refused('pin without device', ValueError, K + 'Specified pin is not exist.', vn_getpinvalue, 'Y(0)')
refused('value 3', ValueError, K + "Type Error. The argument 'value'.", vn_setpinvalue, 'U2.Y(0)', 3)
refused('value of a missing pin', ValueError, K + 'Specified pin is not exist.',
        vn_setpinvalue, 'U2.nope', 1)
check('an input pin takes nothing', (vn_setpinvalue('U2.A(0)', 1), vn_getpinvalue('U2.OE_N')),
      (None, vn_getpinvalue('U2.OE_N')))
check('HI_Z on a three-state pin', (vn_setpinvalue('U2.Y(1)', HI_Z), values('U2.Y(1)')),
      (None, [2]))
refused('list with a missing pin', ValueError, K + "'nope' is not exist.",
        vn_setpinvaluelist, ['U2.Y(2)', 'U2.nope'], [True, 1])
check('pairs before the error stay set', values('U2.Y(2)'), [1])
refused('value not an int', ValueError, K + "Type Errpr. The argument 'value'.",
        vn_setpinvaluelist, ['U2.Y(3)'], ['1'])
refused('value out of range in a list', ValueError, K + "Type Error. The argument 'value'.",
        vn_setpinvaluelist, ['U2.Y(3)'], [2 ** 40])
refused('names not a list', ValueError, K + "Type Error. The argument 'names' must be a list.",
        vn_setpinvaluelist, 'U2.Y(3)', [1])
refused('values not a list', ValueError, K + "Type Error. The argument 'values' must be a list.",
        vn_setpinvaluelist, ['U2.Y(3)'], 1)
refused('lengths differ', ValueError,
        K + "Type Error. The numbers of 'names' and 'values' are not equal.",
        vn_setpinvaluelist, ['U2.Y(3)'], [1, 0])
refused('name not a str', ValueError, K + "Type Errpr. The argument 'name'.",
        vn_setpinvaluelist, [3], [1])
refused('read list not a list', ValueError, K + 'Type Error. This argument must be a list.',
        vn_getpinvaluelist, 'U2.Y(0)')
refused('read list name not a str', ValueError, K + "Type Errpr. The argument 'name'.",
        vn_getpinvaluelist, [b'U2.Y(0)'])
check('empty read list', vn_getpinvaluelist([]), [])
refused('int for a name', TypeError, None, vn_setpinvalue, 1, 2)
refused('missing value', TypeError, None, vn_setpinvalue, 'U2.Y(0)')
refused('int beyond the parser', OverflowError, None, vn_setpinvalue, 'U2.Y(0)', 2 ** 40)

# Aliases: exact, one step, following renames.
check('alias', vn_setalias('U2.Y(4)', 'led'), None)
vn_setpinvalue('led', HIGH)
check('alias reads its pin', vn_getpinvalue('led'), 1)
refused('alias in other case', ValueError, K + 'Specified pin is not exist.', vn_getpinvalue, 'LED')
refused('alias of no pin', ValueError, K + 'Specified pin is not exist.', vn_setalias, 'U2.no', 'x')
vn_setalias('U1.IO(13)', 'U1.IO(14)')
vn_setpinvalue('U1.IO(14)', HIGH)
check('an alias hides the pin of its text', values('U1.IO(13)', 'U1.IO(14)'), [1, 1])
vn_setpinvaluelist(['U1.IO(14)'], [LOW])
check('through the alias only', values('U1.IO(13)'), [0])
check('rename a port', vn_setpinname('U2', 'Y(4)', 'LED4'), None)
check('the alias follows the port name', vn_getpinvalue('U2.LED4'), vn_getpinvalue('led'))
check('same name again', vn_setpinname('U2', 'LED4', 'LED4'), None)
refused('rename a missing pin', ValueError, K + 'Specified pin is not exist.',
        vn_setpinname, 'U2', 'nope', 'x')
vn_setdevicereference('U2', 'BUF')
check('the alias follows the reference', vn_getpinvalue('led'), 1)
vn_setdevicereference('BUF', 'U2')
vn_setpinname('U2', 'LED4', 'Y(4)')
refused('port name file of no file', ValueError, K + 'Specified file could not be found.',
        vn_setpinnamefile, 'U2', '/nonexistent/names.txt')

# Groups: the last member is bit 0, mask 1 for a defined level.
vn_newgroup('nib', BUS[:4], 1)
vn_setpinvaluelist(BUS[:4], [1, 0, 2, 1])
check('group 1 0 Z 1', vn_getgroupvalue('nib'), (9, 13))
vn_newgroup('tri', BUS[4:7], 1)
vn_setgroupvalue('tri', 5, 7)
check('value 5 mask 7', values(*BUS[4:7]), [1, 0, 1])
vn_setgroupvalue('tri', 5, 5)
check('value 5 mask 5', values(*BUS[4:7]), [1, 2, 1])
check('two groups', vn_getgroupvalue('nib,tri'), ((9, 13), (5, 5)))
refused('no such group', ValueError, K + "'nope' is not exist.", vn_getgroupvalue, 'nib, nope')
check('members', vn_getgroupmember('tri'), ['U2.Y(4)', 'U2.Y(5)', 'U2.Y(6)'])
refused('group names are exact', ValueError, K + "'TRI' is not exist.", vn_getgroupmember, 'TRI')
refused('set no group', ValueError, K + 'Specified group is not exist.', vn_setgroupvalue, 'x', 1, 1)
refused('pins not a list', ValueError, K + "Type Error. The argument 'pinNames' must be a list.",
        vn_newgroup, 'bad', 'U2.Y(0)', 1)
refused('member missing', ValueError, K + "'nope' is not exist.", vn_newgroup, 'bad', ['U2.nope'], 1)
refused('member not a str', ValueError, K + "Type Errpr. The argument 'name'.",
        vn_newgroup, 'bad', [3], 1)
refused('a group is no member', ValueError, K + "'tri' is not exist.", vn_newgroup, 'bad', ['tri'], 1)
vn_newgroup('wide', ['U2.Y(0)'] * 32 + ['U2.Y(1)'], 1)
vn_setpinvaluelist(['U2.Y(0)', 'U2.Y(1)'], [1, 0])
check('33 members keep the last 32', vn_getgroupvalue('wide'), (-2, -1))
vn_setgroupvalue('wide', 1, -1)
check('the first member takes bit 31 again', values('U2.Y(0)', 'U2.Y(1)'), [0, 1])
vn_newgroup('proj', ['U2.Y(7)'], 0)
vn_setpinvalue('U2.Y(7)', HI_Z)
vn_newgroup('z1', ['U2.Y(7)'], 1)
check('mixed read', vn_getvalue(['U2.Y(7)', 'z1', 'tri']), [(2, 1), (0, 0), (5, 5)])
refused('read names not a list', ValueError, K + "Type Error. The argument 'names' must be a list.",
        vn_getvalue, 'tri')
refused('read types checked first', ValueError, K + "Type Errpr. The argument 'name'.",
        vn_getvalue, ['U2.nope', 5])
refused('read a missing name', ValueError, K + "An argument 'U2.nope' is not exist.",
        vn_getvalue, ['tri', 'U2.nope'])
vn_setvalue(['U2.Y(4)', 'tri'], [2, 3], [0, 7])
check('mixed set', values(*BUS[4:7]), [0, 1, 1])
refused('pin value 3', ValueError, K + "Type Error. The argument 'value'.",
        vn_setvalue, ['U2.Y(4)'], [3], [1])
vn_setvalue(['tri'], [3], [3])
check('group value 3 bit by bit', values(*BUS[4:7]), [2, 1, 1])
refused('set lengths differ', ValueError,
        K + "Type Error. The numbers of 'names' and 'values' and 'masks' are not equal.",
        vn_setvalue, ['tri'], [1], [])
refused('set masks not a list', ValueError, K + "Type Error. The argument 'masks' must be a list.",
        vn_setvalue, ['tri'], [1], 1)
refused('set mask not an int', ValueError, K + "Type Errpr. The argument 'mask'.",
        vn_setvalue, ['tri'], [1], ['1'])
refused('set types first, nothing set', ValueError, K + "Type Errpr. The argument 'value'.",
        vn_setvalue, ['U2.Y(4)', 'tri'], [1, None], [1, 1])
check('nothing set before a type error', values('U2.Y(4)'), [2])
refused('set a missing pin', ValueError, K + "An argument 'U2.nope' is not exist.",
        vn_setvalue, ['U2.Y(4)', 'U2.nope'], [1, 1], [1, 1])
check('triples before a name error stay', values('U2.Y(4)'), [1])

# The EXTEST list and one EXTEST: U1 drives D0..D3, U2 reads them at A(0..3).
DRIVE = ['U1.IO(%d)' % i for i in range(4)]
READ = ['U2.A(%d)' % i for i in range(4)]
check('set the list', vn_setextestlist(DRIVE + READ), None)
check('the list', vn_getextestlist(), DRIVE + READ)
refused('set with a missing name', ValueError, K + "An argument 'U1.nope' is not exist.",
        vn_setextestlist, ['U1.nope'])
check('a failed set keeps the list', vn_getextestlist(), DRIVE + READ)
vn_addextestlist(['U1.IO(0)', 'nib'])
check('names once each', vn_getextestlist(), DRIVE + READ + ['nib'])
vn_removeextestlist(['nib', 'not listed'])
check('removed', vn_getextestlist(), DRIVE + READ)
refused('remove needs a list now', ValueError, K + 'Type Error. This argument must be a list.',
        vn_removeextestlist, 5)
vn_setpinvaluelist(DRIVE, [1, 0, 1, 1])
check('extest', vn_doextest(), None)
check('the buffer read what U1 drove', values(*READ), [1, 0, 1, 1])
vn_setpinvaluelist(DRIVE, [0, 1, 0, 0])
vn_doextest()
check('and again', values(*READ), [0, 1, 0, 0])
check('sample', vn_dosample(), None)
vn_clearextestlist()
refused('extest after clear', RuntimeError, K + 'Cannot do EXTEST. No pin is set.', vn_doextest)

# The JTAG clock.
names = vn_getfrequencylist()
check('frequency list', (names[0], '[2...624]kHz' in names, 'Auto Setting' in names), ('Auto', True, False))
check('frequency list is text', all(type(n) is str for n in names), True)
check('auto in any case', type(vn_setfrequency('aUtO')), int)
check('low speed in kHz', vn_setfrequency('500k'), 500000)
check('MHz with a blank', vn_setfrequency('5 mhz'), 5000000)
check('kHz with k', vn_setfrequency('5000K'), 5000000)
check('the clock in force', vn_getfrequency(), 5000000)
check('the threshold takes the fixed way', vn_setfrequency('1.04M'), 1040000)
check('an entry name in any case', vn_setfrequency('1.04mhz'), 1040000)
refused('a letter that is no unit', ValueError, K + 'Format Error: Frequency.', vn_setfrequency, '5x')
refused('no number', ValueError, K + 'Format Error: Frequency.', vn_setfrequency, 'kHz')
refused('between the ways', ValueError, K + 'Setting frequency failed: Slow',
        vn_setfrequency, '700k')
check('the refused clock changed nothing', vn_getfrequency(), 1040000)
check('empty text is the automatic entry', type(vn_setfrequency('')), int)

# The script connection test: U1.IO(0..3) out, U2.A(0..3) in.
refused('test without inputs', RuntimeError, K + "Cannot do Connect Test. No pin is set to 'Input Pins'.",
        vn_doconnecttest)
check('set the lists', vn_setconnectlist(DRIVE, READ), None)
check('the lists', vn_getconnectlist(), (DRIVE, READ))
refused('an input without expected value', RuntimeError,
        K + "'U2.A(0)' is not set the 'Expected Value'.", vn_doconnecttest)
vn_setpinvaluelist(DRIVE, [1, 0, 1, 1])
check('expected pins', vn_setexpectedpinvalue(READ, [1, 0, 1, 1]), None)
check('all inputs match', vn_doconnecttest(), (1, ['']))
vn_setexpectedpinvalue(['U2.A(1)', 'U2.A(3)'], [1, 0])
check('two inputs differ', vn_doconnecttest(), (0, ['U2.A(1)', 'U2.A(3)']))
vn_setexpectedpinvalue(READ, [1, 0, 1, 1])
refused('a pin in both lists', ValueError, K + "A redundancy argument: 'U2.2'.",
        vn_addconnectlist, ['U2.A(0)'], [])
check('the redundant names left again', vn_getconnectlist(), (DRIVE, READ))
refused('expected value of an output', ValueError,
        K + "An argument 'U1.IO(0)' does not belong to 'Input Pins'.",
        vn_setexpectedpinvalue, ['U1.IO(0)'], [1])
refused('expected value 3', ValueError, K + "Type Error. The argument 'value'.",
        vn_setexpectedpinvalue, ['U2.A(0)'], [3])
refused('expected values not a list', ValueError,
        K + "Type Error. The argument 'values' must be a list.", vn_setexpectedpinvalue, READ, 1)
refused('expected lengths differ', ValueError,
        K + "Type Error. The numbers of 'names' and 'values' are not equal.",
        vn_setexpectedpinvalue, READ, [1])
vn_newgroup('ins', READ, 1)
refused('a group not among the inputs', ValueError,
        K + "An argument 'ins' does not belong to 'Input Groups'.",
        vn_setexpectedvalue, ['ins'], [11], [15])
vn_addconnectlist([], ['ins'])
check('expected group value', vn_setexpectedvalue(['ins'], [0b1011], [15]), None)
check('group test', vn_doconnecttest(), (1, ['']))
refused('expected pin value 3', ValueError, K + "Type Error. The argument 'value'.",
        vn_setexpectedvalue, ['U2.A(0)'], [3], [1])
refused('expected masks not a list', ValueError,
        K + "Type Error. The argument 'masks' must be a list.", vn_setexpectedvalue, READ, [1], 1)
vn_clearconnectlist()
check('cleared', vn_getconnectlist(), ([], []))
vn_addconnectlist([], ['U2.A(5)'])
vn_removeconnectlist([], ['U2.A(5)'])
check('remove with no outputs changes nothing', vn_getconnectlist(), ([], ['U2.A(5)']))
vn_setconnectlist(DRIVE, READ)
vn_setpinvaluelist(DRIVE, [1, 0, 1, 1])
vn_setexpectedpinvalue(READ, [1, 0, 1, 1])
check('nested run without a path', vn_runthefile(), None)

if failures:
    raise AssertionError('%d of %d cases failed:\n%s' % (len(failures), count, '\n'.join(failures)))
print('vantle cases passed: %d' % count)

'''A Secret Service whose one collection and items are locked, and whose
unlock prompts the user always dismisses.'''

import dbus

BUS_NAME = 'org.freedesktop.secrets'
MAIN_OBJ = '/org/freedesktop/secrets'
MAIN_IFACE = 'org.freedesktop.Secret.Service'
SYSTEM_BUS = False

COLLECTION = '/org/freedesktop/secrets/collection/login'
ITEM = COLLECTION + '/1'
PROMPT = '/org/freedesktop/secrets/prompt/1'
SESSION = '/org/freedesktop/secrets/session/1'

DISMISS = ('self.EmitSignal("org.freedesktop.Secret.Prompt", "Completed", "bv", '
           '[True, dbus.Array([], signature="o", variant_level=1)])')


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary(
        {'Collections': dbus.Array([dbus.ObjectPath(COLLECTION)], signature='o')}, signature='sv'))
    mock.AddMethods(MAIN_IFACE, [
        # Only the plain transfer: no secret crosses here anyway.
        ('OpenSession', 'sv', 'vo',
         'if args[0] != "plain":\n'
         '    raise dbus.exceptions.DBusException("plain only", name="org.freedesktop.DBus.Error.NotSupported")\n'
         'ret = (dbus.String("", variant_level=1), dbus.ObjectPath("%s"))' % SESSION),
        ('SearchItems', 'a{ss}', 'aoao',
         'ret = (dbus.Array([], signature="o"), dbus.Array([dbus.ObjectPath("%s")], signature="o"))' % ITEM),
        ('Unlock', 'ao', 'aoo', 'ret = (dbus.Array([], signature="o"), dbus.ObjectPath("%s"))' % PROMPT),
        ('Lock', 'ao', 'aoo', 'ret = (dbus.Array([], signature="o"), dbus.ObjectPath("/"))'),
        ('ReadAlias', 's', 'o', 'ret = dbus.ObjectPath("%s")' % COLLECTION),
        ('GetSecrets', 'aoo', 'a{o(oayays)}', 'ret = dbus.Dictionary({}, signature="o(oayays)")'),
    ])
    mock.AddObject(SESSION, 'org.freedesktop.Secret.Session', {}, [('Close', '', '', '')])
    mock.AddObject(PROMPT, 'org.freedesktop.Secret.Prompt', {}, [
        ('Prompt', 's', '', DISMISS),
        ('Dismiss', '', '', DISMISS),
    ])
    mock.AddObject(COLLECTION, 'org.freedesktop.Secret.Collection', {
        'Items': dbus.Array([dbus.ObjectPath(ITEM)], signature='o'),
        'Label': 'Login',
        'Locked': True,
        'Created': dbus.UInt64(0),
        'Modified': dbus.UInt64(0),
    }, [
        ('CreateItem', 'a{sv}(oayays)b', 'oo', 'ret = (dbus.ObjectPath("/"), dbus.ObjectPath("%s"))' % PROMPT),
        ('SearchItems', 'a{ss}', 'ao', 'ret = dbus.Array([dbus.ObjectPath("%s")], signature="o")' % ITEM),
        ('Delete', '', 'o', 'ret = dbus.ObjectPath("%s")' % PROMPT),
    ])
    mock.AddObject(ITEM, 'org.freedesktop.Secret.Item', {
        'Locked': True,
        'Attributes': dbus.Dictionary({'xdg:schema': 'org.quorrel.Account', 'location': 'USA', 'user': 'joe'},
                                      signature='ss'),
        'Label': 'Quorrel: joe at USA',
        'Created': dbus.UInt64(0),
        'Modified': dbus.UInt64(0),
    }, [
        ('GetSecret', 'o', '(oayays)',
         'raise dbus.exceptions.DBusException("locked", name="org.freedesktop.Secret.Error.IsLocked")'),
        ('Delete', '', 'o', 'ret = dbus.ObjectPath("%s")' % PROMPT),
    ])

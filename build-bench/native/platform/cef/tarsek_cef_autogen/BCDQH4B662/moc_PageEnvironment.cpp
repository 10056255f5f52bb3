/****************************************************************************
** Meta object code from reading C++ file 'PageEnvironment.h'
**
** Created by: The Qt Meta Object Compiler version 67 (Qt 5.15.8)
**
** WARNING! All changes made in this file will be lost!
*****************************************************************************/

#include <memory>
#include "../../../../../../native/platform/cef/engine/PageEnvironment.h"
#include <QtCore/qbytearray.h>
#include <QtCore/qmetatype.h>
#if !defined(Q_MOC_OUTPUT_REVISION)
#error "The header file 'PageEnvironment.h' doesn't include <QObject>."
#elif Q_MOC_OUTPUT_REVISION != 67
#error "This file was generated using the moc from 5.15.8. It"
#error "cannot be used with the include files from this version of Qt."
#error "(The moc has changed too much.)"
#endif

// Lets Qt find and call PageEnvironment's invokable methods by name or index at run time. A string
// table holds the names, an integer table describes each method by indexes into it, and
// staticMetaObject ties both to the dispatcher. A call by index enters qt_metacall, which lets
// QObject take its own indexes first and passes the remainder to qt_static_metacall, where a
// switch unpacks the arguments and calls the method. The string order, the method rows and the
// switch cases depend on each other by position, so they must change together.
QT_BEGIN_MOC_NAMESPACE
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
struct qt_meta_stringdata_cef_engine__PageEnvironment_t {
    // One header per string. It has to stay the first member: the offset arithmetic below takes
    // header idx to lie idx * sizeof(QByteArrayData) bytes from the start of the struct.
    QByteArrayData data[27];
    // The characters of the 27 strings, each ended by a zero byte: the last starts at 200 and has
    // 5 characters, so 200 + 5 + 1 = 206.
    char stringdata0[206];
};
// A header finds its text by the distance from itself, not by a pointer, so the table needs no
// relocation. With 24-byte headers, stringdata0 starts at 27 * 24 = 648; header 3 sits at 72 and
// its text at 648 + 37 = 685, which gives an offset of 613.
#define QT_MOC_LITERAL(idx, ofs, len) \
    Q_STATIC_BYTE_ARRAY_DATA_HEADER_INITIALIZER_WITH_OFFSET(len, \
    qptrdiff(offsetof(qt_meta_stringdata_cef_engine__PageEnvironment_t, stringdata0) + ofs \
        - idx * sizeof(QByteArrayData)) \
    )
static const qt_meta_stringdata_cef_engine__PageEnvironment_t qt_meta_stringdata_cef_engine__PageEnvironment = {
    {
QT_MOC_LITERAL(0, 0, 27), // "cef_engine::PageEnvironment"
QT_MOC_LITERAL(1, 28, 7), // "console"
QT_MOC_LITERAL(2, 36, 0), // ""
QT_MOC_LITERAL(3, 37, 5), // "level"
QT_MOC_LITERAL(4, 43, 7), // "message"
QT_MOC_LITERAL(5, 51, 5), // "stack"
QT_MOC_LITERAL(6, 57, 8), // "schedule"
QT_MOC_LITERAL(7, 66, 2), // "id"
QT_MOC_LITERAL(8, 69, 7), // "delayMs"
QT_MOC_LITERAL(9, 77, 6), // "dialog"
QT_MOC_LITERAL(10, 84, 8), // "QJSValue"
QT_MOC_LITERAL(11, 93, 4), // "type"
QT_MOC_LITERAL(12, 98, 11), // "defaultText"
QT_MOC_LITERAL(13, 110, 4), // "open"
QT_MOC_LITERAL(14, 115, 3), // "url"
QT_MOC_LITERAL(15, 119, 4), // "name"
QT_MOC_LITERAL(16, 124, 8), // "navigate"
QT_MOC_LITERAL(17, 133, 6), // "reload"
QT_MOC_LITERAL(18, 140, 7), // "resolve"
QT_MOC_LITERAL(19, 148, 8), // "setTitle"
QT_MOC_LITERAL(20, 157, 5), // "title"
QT_MOC_LITERAL(21, 163, 12), // "requestQuota"
QT_MOC_LITERAL(22, 176, 5), // "bytes"
QT_MOC_LITERAL(23, 182, 4), // "load"
QT_MOC_LITERAL(24, 187, 3), // "run"
QT_MOC_LITERAL(25, 191, 8), // "uncaught"
QT_MOC_LITERAL(26, 200, 5) // "error"

    },
    "cef_engine::PageEnvironment\0console\0"
    "\0level\0message\0stack\0schedule\0id\0"
    "delayMs\0dialog\0QJSValue\0type\0defaultText\0"
    "open\0url\0name\0navigate\0reload\0resolve\0"
    "setTitle\0title\0requestQuota\0bytes\0"
    "load\0run\0uncaught\0error"
};
#undef QT_MOC_LITERAL

// The content block fills 14 integers, so the methods start at 14. Their 11 rows of 5 end at 69,
// where the parameters begin. Each parameter entry holds the return type, the argument types, then
// the argument names: console with 3 arguments takes 1 + 3 + 3 = 7, so schedule's entry starts at
// 76. A type written as 0x80000000 | 10 has no built-in id and is looked up by name, here string
// 10, "QJSValue".
static const uint qt_meta_data_cef_engine__PageEnvironment[] = {

 // content:
       8,       // revision
       0,       // classname
       0,    0, // classinfo
      11,   14, // methods
       0,    0, // properties
       0,    0, // enums/sets
       0,    0, // constructors
       0,       // flags
       0,       // signalCount

 // methods: name, argc, parameters, tag, flags
       1,    3,   69,    2, 0x02 /* Public */,
       6,    2,   76,    2, 0x02 /* Public */,
       9,    3,   81,    2, 0x02 /* Public */,
      13,    2,   88,    2, 0x02 /* Public */,
      16,    2,   93,    2, 0x02 /* Public */,
      14,    0,   98,    2, 0x02 /* Public */,
      18,    1,   99,    2, 0x02 /* Public */,
      19,    1,  102,    2, 0x02 /* Public */,
      21,    2,  105,    2, 0x02 /* Public */,
      23,    3,  110,    2, 0x02 /* Public */,
      25,    1,  117,    2, 0x02 /* Public */,

 // methods: parameters
    QMetaType::Void, QMetaType::Int, QMetaType::QString, QMetaType::QString,    3,    4,    5,
    QMetaType::Void, QMetaType::Int, QMetaType::Double,    7,    8,
    0x80000000 | 10, QMetaType::Int, QMetaType::QString, QMetaType::QString,   11,    4,   12,
    QMetaType::Void, QMetaType::QString, QMetaType::QString,   14,   15,
    QMetaType::Void, QMetaType::QString, QMetaType::Bool,   14,   17,
    QMetaType::QString,
    QMetaType::QString, QMetaType::QString,   14,
    QMetaType::Void, QMetaType::QString,   20,
    QMetaType::Void, QMetaType::Int, QMetaType::Double,    7,   22,
    QMetaType::Void, QMetaType::Int, QMetaType::QString, QMetaType::Bool,    7,   14,   24,
    QMetaType::Void, 0x80000000 | 10,   26,

       0        // eod
};

// _id counts from this class's first method, in the order of the method rows. _a[0] points to room
// for the result and _a[1] onwards to the arguments, whose types must match exactly, as the casts
// check nothing.
void cef_engine::PageEnvironment::qt_static_metacall(QObject *_o, QMetaObject::Call _c, int _id, void **_a)
{
    if (_c == QMetaObject::InvokeMetaMethod) {
        auto *_t = static_cast<PageEnvironment *>(_o);
        (void)_t;
        switch (_id) {
        case 0: _t->console((*reinterpret_cast< int(*)>(_a[1])),(*reinterpret_cast< const QString(*)>(_a[2])),(*reinterpret_cast< const QString(*)>(_a[3]))); break;
        case 1: _t->schedule((*reinterpret_cast< int(*)>(_a[1])),(*reinterpret_cast< double(*)>(_a[2]))); break;
        // The caller may pass a null _a[0] to drop the result; the method still runs. Otherwise
        // the slot must hold a constructed QJSValue, since it is assigned to.
        case 2: { QJSValue _r = _t->dialog((*reinterpret_cast< int(*)>(_a[1])),(*reinterpret_cast< const QString(*)>(_a[2])),(*reinterpret_cast< const QString(*)>(_a[3])));
            if (_a[0]) *reinterpret_cast< QJSValue*>(_a[0]) = std::move(_r); }  break;
        case 3: _t->open((*reinterpret_cast< const QString(*)>(_a[1])),(*reinterpret_cast< const QString(*)>(_a[2]))); break;
        case 4: _t->navigate((*reinterpret_cast< const QString(*)>(_a[1])),(*reinterpret_cast< bool(*)>(_a[2]))); break;
        case 5: { QString _r = _t->url();
            if (_a[0]) *reinterpret_cast< QString*>(_a[0]) = std::move(_r); }  break;
        case 6: { QString _r = _t->resolve((*reinterpret_cast< const QString(*)>(_a[1])));
            if (_a[0]) *reinterpret_cast< QString*>(_a[0]) = std::move(_r); }  break;
        case 7: _t->setTitle((*reinterpret_cast< const QString(*)>(_a[1]))); break;
        case 8: _t->requestQuota((*reinterpret_cast< int(*)>(_a[1])),(*reinterpret_cast< double(*)>(_a[2]))); break;
        case 9: _t->load((*reinterpret_cast< int(*)>(_a[1])),(*reinterpret_cast< const QString(*)>(_a[2])),(*reinterpret_cast< bool(*)>(_a[3]))); break;
        case 10: _t->uncaught((*reinterpret_cast< const QJSValue(*)>(_a[1]))); break;
        default: ;
        }
    } else if (_c == QMetaObject::RegisterMethodArgumentMetaType) {
        // Here _a[1] points to an argument's position and _a[0] receives its type id, or -1 when
        // there is nothing to register. Argument 0 of method 10, uncaught, is the one QJSValue
        // argument; dialog merely returns that type.
        switch (_id) {
        default: *reinterpret_cast<int*>(_a[0]) = -1; break;
        case 10:
            switch (*reinterpret_cast<int*>(_a[1])) {
            default: *reinterpret_cast<int*>(_a[0]) = -1; break;
            case 0:
                *reinterpret_cast<int*>(_a[0]) = qRegisterMetaType< QJSValue >(); break;
            }
            break;
        }
    }
}

QT_INIT_METAOBJECT const QMetaObject cef_engine::PageEnvironment::staticMetaObject = { {
    QMetaObject::SuperData::link<QObject::staticMetaObject>(),
    qt_meta_stringdata_cef_engine__PageEnvironment.data,
    qt_meta_data_cef_engine__PageEnvironment,
    qt_static_metacall,
    nullptr,
    nullptr
} };


const QMetaObject *cef_engine::PageEnvironment::metaObject() const
{
    // An object given a meta object of its own at run time reports that one in place of the static
    // one.
    return QObject::d_ptr->metaObject ? QObject::d_ptr->dynamicMetaObject() : &staticMetaObject;
}

void *cef_engine::PageEnvironment::qt_metacast(const char *_clname)
{
    if (!_clname) return nullptr;
    // The class name is string 0, and its zero byte ends the comparison before the next name.
    if (!strcmp(_clname, qt_meta_stringdata_cef_engine__PageEnvironment.stringdata0))
        return static_cast<void*>(this);
    // This base may lie at another address than the object's start, so the cast must name it for
    // the pointer to be adjusted.
    if (!strcmp(_clname, "std::enable_shared_from_this<PageEnvironment>"))
        return static_cast< std::enable_shared_from_this<PageEnvironment>*>(this);
    return QObject::qt_metacast(_clname);
}

int cef_engine::PageEnvironment::qt_metacall(QMetaObject::Call _c, int _id, void **_a)
{
    // QObject goes first and subtracts its own method count; a negative result means it has
    // handled the call.
    _id = QObject::qt_metacall(_c, _id, _a);
    if (_id < 0)
        return _id;
    if (_c == QMetaObject::InvokeMetaMethod) {
        if (_id < 11)
            qt_static_metacall(this, _c, _id, _a);
        // Subtracted whether or not the call was made here, so a derived class can go on counting:
        // 2 runs dialog and becomes -9, while 13 runs nothing and becomes 2, the derived class's
        // third method.
        _id -= 11;
    } else if (_c == QMetaObject::RegisterMethodArgumentMetaType) {
        if (_id < 11)
            qt_static_metacall(this, _c, _id, _a);
        _id -= 11;
    }
    return _id;
}
QT_WARNING_POP
QT_END_MOC_NAMESPACE

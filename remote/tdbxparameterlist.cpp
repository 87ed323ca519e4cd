/*
 * Builds one parameter per spec, in the order given, and finds them by ordinal or by name.
 */
#include "tdbxparameterlist.h"

#include "tdbxerror.h"

TDBXParameterList::TDBXParameterList(const QList<ParamSpec> &specs, const QString &methodName)
    : m_methodName(methodName)
{
    m_parameters.reserve(specs.size());
    // Each parameter has its own allocation, so pointers handed out by operator[] stay valid when
    // the list is moved, but not once it is replaced.
    for (const ParamSpec &param : specs)
        m_parameters.push_back(std::make_unique<TDBXParameter>(param, methodName));
}

TDBXParameter *TDBXParameterList::operator[](int ordinal) const
{
    if (ordinal < 0 || ordinal >= Count())
        throw TDBXError(
            QStringLiteral("Parameter ordinal %1 is out of range: %2 has %3 parameters")
                .arg(ordinal)
                .arg(m_methodName.isEmpty() ? QStringLiteral("the command") : m_methodName)
                .arg(Count()));
    return m_parameters[static_cast<std::size_t>(ordinal)].get();
}

int TDBXParameterList::OrdinalOf(const QString &name) const
{
    // With duplicate names the lowest ordinal wins.
    for (int i = 0; i < Count(); ++i)
        if (m_parameters[static_cast<std::size_t>(i)]->Name().compare(name, Qt::CaseInsensitive) ==
            0)
            return i;
    return -1;
}

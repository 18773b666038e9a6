#pragma once

// The interpreter's headers come before anything else that might define "slots".
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

// One owned reference to a Python object, released when the holder goes. Holders live only
// while the interpreter runs: the binding drops its own before it finalises the interpreter.
class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (may be null, as an API call that failed returns).
    explicit PyRef(PyObject* owned) : m_object(owned) {}
    // Takes a reference of its own to a borrowed object.
    static PyRef Borrow(PyObject* borrowed) {
        Py_XINCREF(borrowed);
        return PyRef(borrowed);
    }
    PyRef(const PyRef& other) : m_object(other.m_object) { Py_XINCREF(m_object); }
    PyRef(PyRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    PyRef& operator=(PyRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~PyRef() { Py_XDECREF(m_object); }

    PyObject* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Hands the reference to the caller (a function result).
    PyObject* Release() { return std::exchange(m_object, nullptr); }
    void Reset() { PyRef().Swap(*this); }
    void Swap(PyRef& other) noexcept { std::swap(m_object, other.m_object); }

private:
    PyObject* m_object = nullptr;
};

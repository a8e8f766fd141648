#pragma once
// Double dispatch over the executable model. Header only: the walks themselves are the accept
// operations of System (system.cpp), Process and Location (process.cpp) and Edge (edge.cpp).

class System;
class Process;
class Location;
class Edge;
class ModelVisitor;

/// An element of the executable model that a ModelVisitor can walk.
class ModelElement {
public:
    virtual ~ModelElement() = default;
    /// Post-order: the parts of the element first, then the element itself.
    virtual void accept(ModelVisitor &visitor) = 0;
};

/// Visitor over the executable model, called back in post-order: the locations and then the edges of a
/// process before the process, every process before the system. Every visit is empty here; a derived
/// visitor overrides those it needs.
class ModelVisitor {
public:
    virtual ~ModelVisitor() = default;
    virtual void visitSystem(System &) {}
    virtual void visitProcess(Process &) {}
    virtual void visitLocation(Location &) {}
    virtual void visitEdge(Edge &) {}
};

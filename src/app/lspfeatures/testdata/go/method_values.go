package p

type T int

func (T) A() {}
func (*T) B() {}
func (t T) c() {}
func () NoRecv() {}

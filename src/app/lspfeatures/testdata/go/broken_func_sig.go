package p

func (x) () {}

func Ok() {}

func 5() {}

func Last() {}
